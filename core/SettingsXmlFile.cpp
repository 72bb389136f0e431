#include "SettingsXmlFile.h"

#include "MySettings.h"
#include "SaveFailureNotice.h"
#include "lib/SafeFileWriter.h"
#include "lib/Tools.h"

#include <QDebug>
#include <QFile>
#include <QXmlStreamReader>

SettingsXmlFile::SettingsXmlFile(const QString& name, const QString& logName) : name(name), logName(logName) {}

void SettingsXmlFile::locate()
{
    filePath = theSettings.settingsDir.filePath(name);
}

bool SettingsXmlFile::load(QString* text, const QString& rootElement)
{
    locate();
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *text = QString::fromUtf8(file.readAll());
    file.close();
    // Read through without building a tree: the list's model parses the
    // text again into its own, and a tree of 50,000 CAN inputs built here
    // only to be thrown away held the start for seconds. The reader is the
    // one a document's parse runs on, so it finds the same faults at the
    // same place.
    QXmlStreamReader reader(*text);
    reader.setNamespaceProcessing(false);
    QString root;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && root.isNull())
            root = reader.qualifiedName().toString();
    }
    if (reader.hasError()) {
        keepMalformed(tr("line %1, column %2: %3")
                          .arg(reader.lineNumber())
                          .arg(reader.columnNumber())
                          .arg(reader.errorString()));
        return false;
    }
    if (!rootElement.isEmpty() && root != rootElement) {
        keepMalformed(tr("the root element is not %1").arg(rootElement));
        return false;
    }
    return true;
}

void SettingsXmlFile::keepMalformed(const QString& reason)
{
    why = reason;
    badPath = Tools::keepMalformedFile(filePath);
    if (badPath.isEmpty())
        allowed = false;
    qDebug().noquote() << logName << "file" << filePath << "unreadable:" << reason;
}

bool SettingsXmlFile::save(const QString& text) const
{
    QString error;
    return told(write(text.toUtf8(), &error), error);
}

bool SettingsXmlFile::write(const QByteArray& utf8, QString* error) const
{
    return !filePath.isEmpty() && allowed && SafeFileWriter::write(filePath, utf8, error);
}

bool SettingsXmlFile::told(bool written, const QString& error) const
{
    if (written) {
        failureShown = false;
        return true;
    }
    qDebug().noquote() << "Error writing" << name << "file" << error;
    // Told once while the saves keep failing (a full disk fails them all),
    // not at every change; at the end always, for the next start.
    if (!error.isEmpty() && (!failureShown || SaveFailureNotice::phase() == SaveFailureNotice::Phase::Ending)) {
        failureShown = true;
        SaveFailureNotice::report(
            tr("%1: the file %2 could not be saved (%3). It keeps its previous content.").arg(logName, filePath, error));
    }
    return false;
}
