#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A CSV file as Python's csv module reads it: one list of cells per row. A
// file the module cannot read, or no Python, gives an empty list and a warning.
QList<QStringList> csvRowsReadByPython(const QString& path);
