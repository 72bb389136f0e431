#pragma once

#include <QCoreApplication>
#include <QString>

// One list's XML file in the configuration folder ("canInputs.xml" and the
// like), read and written whole. A file that does not parse is kept as
// "<name>.bad" and logged; where it cannot be kept, saving stays off, so the
// next save cannot destroy the operator's only copy. The operator is told by
// the list's model, in its own words.
class SettingsXmlFile
{
    Q_DECLARE_TR_FUNCTIONS(SettingsXmlFile)
public:
    // `logName` names the file in the log ("CAN inputs").
    SettingsXmlFile(const QString& name, const QString& logName);

    // The file in the configuration folder; empty until load() or locate():
    // a list that never loaded its file (a recorded run's) saves nothing.
    const QString& path() const { return filePath; }
    void locate();

    // Reads the file: true with its text when it parses (and, where
    // `rootElement` is given, has that root). False when there is none, or
    // when it is malformed: then reason() says where and why and keptAs()
    // where it went (empty when it could not be kept: saving is then off).
    bool load(QString* text, const QString& rootElement = QString());
    bool malformed() const { return !why.isEmpty(); }
    const QString& reason() const { return why; }
    const QString& keptAs() const { return badPath; }
    bool saveAllowed() const { return allowed; }

    // Writes the whole text through QSaveFile. False, and "Error writing
    // <name> file" in the log, when there is no path, saving is off or the
    // file could not be written completely: then the file keeps its previous
    // content and the operator is told (once until a save succeeds again; at
    // the program's end without a window, at the next start).
    bool save(const QString& text) const;
    // save() in two halves, for a text of megabytes prepared by a worker:
    // write() may run in any thread (while this file is neither loaded nor
    // saved elsewhere), told() then logs and tells as save() does, in the
    // list's thread. Returns `written`.
    bool write(const QByteArray& utf8, QString* error) const;
    bool told(bool written, const QString& error) const;

private:
    void keepMalformed(const QString& reason);

    const QString name;
    const QString logName;
    QString filePath;
    QString why;
    QString badPath;
    bool allowed = true;
    mutable bool failureShown = false;
};
