// Reads a drive cycle file and writes its 10 Hz grid and band for
// check_drive_cycle.py: <out>.times, .speeds, .low and .high as raw doubles
// (SI units) and the returned largest high as text in <out>.top.
//   drive_cycle_tool <cycle file> <absolute m/s> <relative> <tau s> <out>
#include "DriveCycle.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

bool save(const QString& path, const QList<double>& values)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
           && file.write(reinterpret_cast<const char*>(values.constData()), values.size() * qsizetype(sizeof(double)))
                  == values.size() * qsizetype(sizeof(double));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: drive_cycle_tool <cycle file> <absolute> <relative> <tau> <out>\n");
        return 1;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    DriveCycle cycle;
    QString error;
    if (!cycle.parse(QString::fromLatin1(file.readAll()), &error)) {
        std::fprintf(stderr, "refused: %s\n", qPrintable(error));
        return 3;
    }
    const double top = cycle.computeBand(std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr),
                                         std::strtod(argv[4], nullptr));
    // The grid point by point, as the program reads it.
    QList<double> times, speeds, low, high;
    for (qsizetype i = 0; i < cycle.gridSize(); ++i) {
        times.append(DriveCycle::gridTime(i));
        speeds.append(cycle.gridSpeed(i));
        low.append(cycle.gridLow(i));
        high.append(cycle.gridHigh(i));
    }
    const QString out = QString::fromLocal8Bit(argv[5]);
    QFile topFile(out + QStringLiteral(".top"));
    if (!save(out + QStringLiteral(".times"), times) || !save(out + QStringLiteral(".speeds"), speeds)
        || !save(out + QStringLiteral(".low"), low) || !save(out + QStringLiteral(".high"), high)
        || !topFile.open(QIODevice::WriteOnly) || topFile.write(QByteArray::number(top, 'g', 17)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[5]);
        return 4;
    }
    return 0;
}
