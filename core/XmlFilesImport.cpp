#include "XmlFilesImport.h"

#include "PathSaver.h"
#include "lib/Tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>

namespace {

QString trText(const char* text)
{
    return QCoreApplication::translate("XmlFilesImport", text);
}

// Why the file is no list to import ("line 3, column 7: …"), or empty.
QString problemOf(QFile& file, QByteArray* bytes)
{
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    *bytes = file.readAll();
    file.close();
    if (bytes->trimmed().isEmpty())
        return trText("the file is empty");
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(*bytes, &message, &line, &column))
        return trText("line %1, column %2: %3").arg(line).arg(column).arg(message);
    return QString();
}

} // namespace

QList<QString> XmlFilesImport::pickAndRead(const QString& dialogTitle)
{
    QList<QString> texts;
    for (const QString& path : thePathSaver.getOpenFileNames(Path::openXml, dialogTitle)) {
        // The operator's file is only read; one that cannot be read whole
        // adds nothing, and they are told which line and why.
        QFile file(path);
        QByteArray bytes;
        const QString problem = problemOf(file, &bytes);
        if (!problem.isEmpty()) {
            Tools::showError(trText("The file %1 was not imported: %2. Nothing was added from it.")
                                 .arg(QDir::toNativeSeparators(path), problem));
            continue;
        }
        texts.append(QString::fromUtf8(bytes));
    }
    return texts;
}
