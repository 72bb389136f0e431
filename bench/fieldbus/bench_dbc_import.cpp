// The DBC import of the CAN inputs page over 5,000 to 40,000 signals (eight
// per message), with the channel registry as the program has it (its alarm
// timer running): the best of three imports into an empty model, the time per
// signal and the growth against the smallest size (linear: 4, 8), with
// distinct names and with every signal named alike (each then numbered); then
// the page's file import of 40,000 signals (worker thread, progress dialog,
// the event loop running). With a folder argument, each DBC of distinct names
// is also written there for compare_dbc.py.
#include "CanInputsModel.h"
#include "Channels.h"
#include "lib/Units.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <limits>

namespace {

QByteArray dbcOf(int signalCount, bool alike)
{
    QByteArray text = "VERSION \"\"\n\nBU_: ECU\n\n";
    for (int m = 0; m * 8 < signalCount; ++m) {
        // Extended identifiers (bit 31), as 10,000 messages need more than 11 bits.
        text += "BO_ " + QByteArray::number(0x80000100u + quint32(m)) + " MSG"
                + (alike ? QByteArray() : QByteArray::number(m)) + ": 8 ECU\n";
        for (int k = 0; k < 8 && m * 8 + k < signalCount; ++k)
            text += " SG_ S" + (alike ? QByteArray() : QByteArray::number(k)) + " : " + QByteArray::number(k * 8)
                    + "|8@1+ (0.5,-10) [0|100] \"\" Vector__XXX\n";
        text += "\n";
    }
    return text;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    theUnits.init();
    theChannels.init();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    for (const bool alike : {false, true}) {
        double first = 0.0;
        for (const int count : {5000, 20000, 40000}) {
            const QByteArray dbc = dbcOf(count, alike);
            if (!folder.isEmpty() && !alike && !writeFile(folder + QStringLiteral("/signals-%1.dbc").arg(count), dbc))
                return 2;
            qint64 best = std::numeric_limits<qint64>::max();
            for (int round = 0; round < 3; ++round) {
                CanInputsModel model;
                QElapsedTimer clock;
                clock.start();
                model.importDbcBytes(dbc);
                best = qMin(best, clock.nsecsElapsed());
                if (model.inputCount() != count)
                    return 3;
            }
            const double ms = double(best) / 1e6;
            if (first == 0.0)
                first = ms;
            std::printf("DBC import of %d signals%s: %.1f ms (%.2f us per signal, %.1f x the 5,000)\n", count,
                        alike ? " named alike" : "", ms, ms * 1000.0 / count, ms / first);
        }
    }
    // The page's path: the file read and parsed in a worker while this
    // thread's event loop runs the progress dialog.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("signals-40000.dbc"));
    if (!writeFile(path, dbcOf(40000, false)))
        return 2;
    qint64 best = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 3; ++round) {
        CanInputsModel model;
        QElapsedTimer clock;
        clock.start();
        if (!model.importDbcFile(path) || model.inputCount() != 40000)
            return 3;
        best = qMin(best, clock.nsecsElapsed());
    }
    std::printf("DBC file import (worker thread, progress dialog) of %d signals: %.1f ms\n", 40000,
                double(best) / 1e6);
    return 0;
}
