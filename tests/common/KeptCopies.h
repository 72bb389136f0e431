#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

// The copies a damaged file was kept as ("<path>.bad-<date>_<time>[-n]"),
// oldest first, with their paths.
inline QStringList keptCopies(const QString& path)
{
    const QFileInfo info(path);
    QStringList copies;
    const QStringList names = info.dir().entryList({info.fileName() + QStringLiteral(".bad-*")},
                                                   QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names)
        copies.append(info.dir().filePath(name));
    return copies;
}

// The one kept copy's path; empty unless there is exactly one.
inline QString keptCopy(const QString& path)
{
    const QStringList copies = keptCopies(path);
    return copies.size() == 1 ? copies.first() : QString();
}

inline void removeKeptCopies(const QString& path)
{
    for (const QString& copy : keptCopies(path))
        QFile::remove(copy);
}
