#pragma once

#include <QString>
#include <QStringList>

// Walks a template (report, mail or result screen) piece by piece: the plain
// text between tags, each "${command words}" tag split into its words, and a
// "${" that no "}" closes. What a filler does with each piece, and whether it
// goes on after a faulty tag, is its own choice.
class ReportTagScanner
{
public:
    enum class Piece { Text, Tag, Unclosed, End };

    explicit ReportTagScanner(const QString& text);

    // Reads the piece at the scan position and moves past it (a tag up to and
    // including its "}"; an unclosed tag to the end).
    Piece next();
    // Text: the plain text; Unclosed: the rest of the template from its "${".
    const QString& text() const { return pieceText; }
    // Tag: its words (ReportTags::splitWords; never empty).
    const QStringList& words() const { return pieceWords; }
    // Where the piece just read starts in the template (a tag at its "$"):
    // the offsets the fillers' messages name.
    qsizetype start() const { return pieceStart; }
    // Where the next piece is read from, and the template's length (progress).
    qsizetype position() const { return pos; }
    qsizetype length() const { return source.size(); }
    // Reads on from `position` instead (inside a tag just read, say).
    void resumeAt(qsizetype position) { pos = position; }

private:
    const QString source;
    qsizetype pos = 0;
    qsizetype pieceStart = 0;
    QString pieceText;
    QStringList pieceWords;
};
