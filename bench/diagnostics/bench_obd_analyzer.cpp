// The analyser's frames/s against a saturated 1 Mbit/s CAN bus (about 8,000
// frames/s).
#include "OBDAnalyzer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// The arguments come id first, while the struct is filled data first. The payload reads from its
// highest byte: 0x0322F40C00000000 starts with 03, a single frame of three bytes.
canFrame_t frame(quint32 id, quint64 data)
{
    return canFrame_t {data, id, 0};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.zembo/log"));

    // Requests, single-frame answers and a 20-byte answer in three frames.
    QList<canFrame_t> batch;
    for (int i = 0; i < 100; ++i) {
        batch.append(frame(0x7E0, 0x0322F40C00000000ull));
        batch.append(frame(0x7E8, 0x0562F40C1AF80000ull));
        batch.append(frame(0x7DF, 0x0209020000000000ull));
        // The first frame announces 0x014, or 20 bytes, and carries 6; the two consecutive frames
        // 21 and 22 bring 7 each. They must stay in this order for the message to complete.
        batch.append(frame(0x7E8, 0x1014490201313233ull));
        batch.append(frame(0x7E8, 0x2134353637383930ull));
        batch.append(frame(0x7E8, 0x2231323334353637ull));
        batch.append(frame(0x123, 0x0102030405060708ull));
    }
    double analyzerRate = 0;
    {
        OBDAnalyzer analyzer(nullptr, 0);
        QElapsedTimer timer;
        timer.start();
        long long fed = 0;
        int sinceRefresh = 0;
        // The time is checked between batches of 700 frames, so the loop runs slightly over a
        // second; the rate divides by the time really taken, refreshes included.
        while (timer.elapsed() < 1000) {
            analyzer.slot_newCanFrameBatch(batch);
            fed += batch.size();
            // The view refreshes every 100 ms of a saturated bus (800 frames).
            sinceRefresh += int(batch.size());
            // Checked once per batch: 700 is below the limit, 1400 is not, so every second batch
            // refreshes.
            if (sinceRefresh >= 800) {
                analyzer.slot_refreshDisplay();
                sinceRefresh = 0;
            }
        }
        analyzerRate = double(fed) / (double(timer.nsecsElapsed()) / 1e9);
    }
    std::printf("analyser: %.0f frames/s, %.1f x a saturated 1 Mbit/s bus (8000 frames/s)\n", analyzerRate,
                analyzerRate / 8000.0);

    return 0;
}
