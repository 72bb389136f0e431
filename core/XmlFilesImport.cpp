#include "XmlFilesImport.h"

#include "PathSaver.h"

#include <QFile>

QList<QString> XmlFilesImport::pickAndRead(const QString& dialogTitle)
{
    QList<QString> texts;
    for (const QString& path : thePathSaver.getOpenFileNames(Path::openXml, dialogTitle)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            texts.append(QString::fromUtf8(file.readAll()));
    }
    return texts;
}
