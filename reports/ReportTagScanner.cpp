/*
 * Cuts a template into pieces from left to right; each next() replaces the text and words of the
 * piece before.
 */
#include "ReportTagScanner.h"

#include "ReportTags.h"

ReportTagScanner::ReportTagScanner(const QString& text)
    : source(text)
{
}

ReportTagScanner::Piece ReportTagScanner::next()
{
    pieceStart = pos;
    pieceText.clear();
    pieceWords.clear();
    if (pos >= source.size())
        return Piece::End;
    const QString open = QStringLiteral("${");
    const qsizetype tag = source.indexOf(open, pos);
    // Text ahead of a tag is its own piece: "ab${x}" gives "ab" first, then the tag.
    if (tag != pos) {
        const qsizetype end = tag < 0 ? source.size() : tag;
        pieceText = source.mid(pos, end - pos);
        pos = end;
        return Piece::Text;
    }
    const qsizetype close = source.indexOf(QLatin1Char('}'), pos);
    if (close < 0) {
        pieceText = source.mid(pos);
        pos = source.size();
        return Piece::Unclosed;
    }
    // The first "}" ends the tag, even inside quotes. For "${a b}" at 0, close is 5, so three
    // characters from 2 are split.
    pieceWords = ReportTags::splitWords(source.mid(pos + 2, close - pos - 2));
    if (pieceWords.isEmpty())
        pieceWords.append(QString());
    pos = close + 1;
    return Piece::Tag;
}
