/*
 * Shared file handling for table models whose list lives in one XML settings file. Loading goes
 * through settingsFile, and a malformed file is reported in the words that fileTexts() supplies.
 * Documents are built as text in memory, which exportText can write to a file the operator picks.
 */
#include "UserListModel.h"

#include "PathSaver.h"
#include "XmlFilesImport.h"
#include "lib/SafeFileWriter.h"
#include "lib/Tools.h"

#include <QSaveFile>
#include <QXmlStreamWriter>

UserListModel::UserListModel(const QString& fileName, const QString& logName, QObject* parent)
    : QAbstractTableModel(parent)
    , settingsFile(fileName, logName)
{
}

// A missing file returns false without a message; just a malformed one sets `unreadable` and is
// reported.
bool UserListModel::readFile(QString* text, const QString& rootElement)
{
    if (settingsFile.load(text, rootElement))
        return true;
    if (!settingsFile.malformed())
        return false;
    unreadable = true;
    // The arguments go in with one arg() call, so a "%1" inside a path or reason is not replaced
    // in turn.
    const FileTexts texts = fileTexts();
    if (settingsFile.keptAs().isEmpty())
        tellOperator(texts.unreadableNotKept.arg(settingsFile.path(), settingsFile.reason()));
    else
        tellOperator(texts.unreadableKept.arg(settingsFile.path(), settingsFile.reason(), settingsFile.keptAs()));
    return false;
}

void UserListModel::tellOperator(const QString& text)
{
    emit signal_emitError(text);
}

// `body` writes what stands inside the root and must close each element it opens, or the end
// element written after it closes the wrong one.
QString UserListModel::xmlDocument(const QString& rootElement, const std::function<void(QXmlStreamWriter&)>& body)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    writer.writeStartElement(rootElement);
    body(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    // The writer opens with a line break of its own; the file starts with its root.
    if (text.startsWith(QLatin1Char('\n')))
        text.remove(0, 1);
    return text;
}

QList<QString> UserListModel::importTexts(const QString& dialogTitle)
{
    return XmlFilesImport::pickAndRead(dialogTitle);
}

// `kind` is the number of a Path value, such as 17 for saveXml; an empty path means the operator
// cancelled.
void UserListModel::exportText(int kind, const QString& dialogTitle, const QString& proposedName, const QString& text)
{
    const QString path = thePathSaver.getSaveFileName(Path(kind), dialogTitle, proposedName);
    if (path.isEmpty())
        return;
    // Written beside the target and renamed over it at the end: a failed
    // export leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Tools::showError(tr("Error opening output file"));
        return;
    }
    file.write(text.toUtf8());
    QString why;
    if (!SafeFileWriter::commit(file, -1, &why))
        Tools::showError(tr("Error writing output file") + QStringLiteral(": ") + why);
}

void UserListModel::slot_doubleClicked(const QModelIndex& index)
{
    if (index.isValid())
        editRow(index.row());
}
