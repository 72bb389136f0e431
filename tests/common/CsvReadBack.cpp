/*
 * Has Python's csv reader parse a file in a child process and print the rows as JSON, then turns
 * that JSON back into lists of strings.
 */
#include "CsvReadBack.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

QList<QStringList> csvRowsReadByPython(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                 "    json.dump(list(csv.reader(f, strict=True)), sys.stdout)\n"),
                  path});
    // waitForFinished also returns false when Python could not be started. Strict mode makes
    // malformed quoting raise an error, which ends in a non-zero exit code.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << "Python's csv module could not read" << path << python.readAllStandardError();
        return {};
    }
    QList<QStringList> rows;
    const QJsonArray table = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const QJsonValue& row : table) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells.append(cell.toString());
        rows.append(cells);
    }
    return rows;
}
