#pragma once

#include <QList>
#include <QString>

// The import of lists from XML files the operator picks (the "openXml"
// folder of the path saver): the texts of the chosen files, in the order
// chosen. A file that cannot be opened, is empty or is no well-formed XML
// is passed over after an error box that names it, its line and the reason.
class XmlFilesImport
{
public:
    static QList<QString> pickAndRead(const QString& dialogTitle);
};
