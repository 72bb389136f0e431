#pragma once

#include <QList>
#include <QString>

// The import of lists from XML files the operator picks (the "openXml"
// folder of the path saver): the texts of the chosen files, in the order
// chosen; a file that cannot be opened is passed over.
class XmlFilesImport
{
public:
    static QList<QString> pickAndRead(const QString& dialogTitle);
};
