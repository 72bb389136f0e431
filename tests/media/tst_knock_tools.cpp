// The knock player's sample work (start index, filtered chunk, WAV file read
// back by Python's wave module) and the engine-noise wizard's characteristic.

#include "BiQuad.h"
#include "KnockAudio.h"
#include "KnockEngineNoise.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <limits>
#include <vector>

// Feeds hand-built sample lists straight into the KnockAudio and KnockEngineNoise functions and
// compares what comes back with values worked out by hand, so no window, run file or sound device
// is involved. Slots keep no state between them and can run alone or in any order. Two of the
// tests are table-driven: Qt Test calls the slot with the same name plus _data first, then the
// test once for each row. The WAV test also needs /usr/bin/python3, so that a reader independent
// of the writer judges the file.
class TestKnockTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void binnedLevelsSpreadAndFill()
    {
        // One sample per bin of width 500 at the bin's centre.
        const QList<double> levels{0.0, 0.2, 0.0, 0.0, 0.5, 0.1};
        const QList<double> speeds{250, 750, 1250, 1750, 2250, 2750};
        const QList<QPointF> points = KnockEngineNoise::characteristic(levels, speeds, 500.0, 1.0);
        // 2750 rpm: ceil(5.5) + 1 = 7 points, the last bin empty.
        QCOMPARE(points.size(), 7);
        // Each expected level is the highest of a bin and its two neighbours: point 0 takes 0.2
        // from bin 1, point 3 takes 0.5 from bin 4, and point 6, which has no sample of its own,
        // takes 0.1 from bin 5.
        const QList<double> want{0.2, 0.2, 0.2, 0.5, 0.5, 0.5, 0.1};
        for (int i = 0; i < points.size(); ++i) {
            QCOMPARE(points.at(i).x(), i * 500.0);
            QCOMPARE(points.at(i).y(), want.at(i));
        }
    }
    void pointCountsAndTolerance_data()
    {
        QTest::addColumn<QList<double>>("speeds");
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("firstLevel");
        // 2600 / 500 = 5.2, rounded up to 6, plus one gives 7 points, so the table ends at 3000,
        // above the highest speed.
        QTest::newRow("2600 rpm in 500 steps") << QList<double>{2600} << QList<double>{0.5} << 1.0 << 7 << 0.5;
        QTest::newRow("highest 0") << QList<double>{0, 0} << QList<double>{0.3, 0.4} << 1.0 << 1 << 0.4;
        // Only -100 counts, being less than one bin below zero: it lands in the first bin with
        // 0.3. The 0.9 levels belong to -600, more than a bin below, and to NaN, so a first level
        // of 0.9 would mean one of them got in.
        QTest::newRow("negative and NaN speeds") << QList<double>{-100, -600, NAN} << QList<double>{0.3, 0.9, 0.9}
                                                 << 1.0 << 1 << 0.3;
        // The tolerance multiplies the level: 0.5 * 1.2 = 0.6.
        QTest::newRow("tolerance 1.2") << QList<double>{100} << QList<double>{0.5} << 1.2 << 2 << 0.6;
        QTest::newRow("NaN level never wins") << QList<double>{100, 200} << QList<double>{0.1, NAN} << 1.0 << 2
                                              << 0.1;
    }
    void pointCountsAndTolerance()
    {
        QFETCH(QList<double>, speeds);
        QFETCH(QList<double>, levels);
        QFETCH(double, tolerance);
        QFETCH(int, count);
        QFETCH(double, firstLevel);
        const QList<QPointF> points = KnockEngineNoise::characteristic(levels, speeds, 500.0, tolerance);
        QCOMPARE(points.size(), count);
        // first() needs a non-empty list. The count check above returns from the test on a
        // mismatch, and each row expects at least one point. The small margin allows for rounding
        // in products such as 0.5 * 1.2.
        QVERIFY(std::abs(points.first().y() - firstLevel) < 1e-12);
        // Unusable bin widths give nothing instead of a huge or undefined table.
        QVERIFY(KnockEngineNoise::characteristic(levels, speeds, 0.0, 1.0).isEmpty());
        // NaN compares false with everything, so a plain "width <= 0" test would let it through.
        QVERIFY(KnockEngineNoise::characteristic(levels, speeds, NAN, 1.0).isEmpty());
        // 1e12 / 1e-3 would ask for about 1e15 points.
        QVERIFY(KnockEngineNoise::characteristic({0.1}, {1e12}, 1e-3, 1.0).isEmpty());
    }

    void unusableSelectionsOfferNothing_data()
    {
        using KnockEngineNoise::Finding;
        QTest::addColumn<QList<double>>("speeds");
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<QList<int>>("audio");
        QTest::addColumn<int>("finding");
        const QList<double> turning{1000, 2000, 3000};
        const QList<double> noise{0.1, 0.2, 0.15};
        // Peaks at 12000, well away from the 16-bit limits, so rows using it can't end as clipped
        // and their finding comes from the speeds or levels.
        const QList<int> quiet{100, -2000, 12000, -12000};
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("engine noise") << turning << noise << quiet << int(Finding::proposed);
        QTest::newRow("no recording kept") << turning << noise << QList<int>{} << int(Finding::proposed);
        QTest::newRow("loud, not clipped") << turning << noise << QList<int>{31000, -31000} << int(Finding::proposed);
        QTest::newRow("one infinite level left out") << turning << QList<double>{0.1, inf, 0.15} << quiet
                                                     << int(Finding::proposed);
        QTest::newRow("nothing selected") << QList<double>{} << QList<double>{} << quiet << int(Finding::tooShort);
        // A single sample at the limit is enough to reject the selection, although its neighbours
        // are quiet.
        QTest::newRow("full scale") << turning << noise << QList<int>{100, 32767, 100} << int(Finding::clipped);
        QTest::newRow("negative full scale") << turning << noise << QList<int>{-32768} << int(Finding::clipped);
        QTest::newRow("no engine speed") << QList<double>{nan, nan, nan} << noise << quiet
                                         << int(Finding::noEngineSpeed);
        // A standing engine gives one point, its noise at rest.
        QTest::newRow("engine at rest") << QList<double>{0, -10, 0} << noise << quiet << int(Finding::proposed);
        QTest::newRow("speeds a bin below 0") << QList<double>{-600, -1000, -700} << noise << quiet
                                              << int(Finding::noEngineSpeed);
        QTest::newRow("no level") << turning << QList<double>{nan, nan, nan} << quiet << int(Finding::noLevel);
        QTest::newRow("infinite levels only") << turning << QList<double>{inf, inf, inf} << quiet
                                              << int(Finding::noLevel);
        QTest::newRow("silence") << turning << QList<double>{0, 0, 0} << QList<int>{0, 0} << int(Finding::silent);
        // A constant recording passes no band-pass: its level dies away.
        QTest::newRow("constant recording") << turning << QList<double>{1e-7, 1e-9, 1e-12} << QList<int>{5000, 5000}
                                            << int(Finding::silent);
        // Works together with the bin width chosen in the test: this lone huge speed is what
        // switches it from 500 to 1e-3.
        QTest::newRow("speed beyond any table") << QList<double>{1e12} << QList<double>{0.1} << quiet
                                                << int(Finding::unusableBinning);
    }
    void unusableSelectionsOfferNothing()
    {
        QFETCH(QList<double>, speeds);
        QFETCH(QList<double>, levels);
        QFETCH(QList<int>, audio);
        QFETCH(int, finding);
        // Narrows the row's ints to 16 bits, so audio values in the table must stay within
        // -32768..32767.
        std::vector<int16_t> samples(audio.cbegin(), audio.cend());
        // The size is tested first because first() must not be called on the empty list of the
        // "nothing selected" row.
        const double binWidth = speeds.size() == 1 && speeds.first() > 1e9 ? 1e-3 : 500.0;
        // A row without audio passes a null pointer and length 0, which stands for a run whose
        // recording was not kept; the proposal then rests on levels and speeds alone.
        const KnockEngineNoise::Proposal proposal = KnockEngineNoise::propose(
            levels, speeds, binWidth, 1.0, samples.empty() ? nullptr : samples.data(), qsizetype(samples.size()));
        QCOMPARE(int(proposal.finding), finding);
        if (proposal.finding != KnockEngineNoise::Finding::proposed) {
            QVERIFY(proposal.points.isEmpty());
            return;
        }
        // What is offered is a threshold something can knock above.
        QVERIFY(!proposal.points.isEmpty());
        // Gaps must be filled too: speeds 1000, 2000 and 3000 fall into bins 2, 4 and 6, so point
        // 0 has no sample in its own or the next bin and still has to be above zero.
        for (const QPointF& p : proposal.points)
            QVERIFY2(std::isfinite(p.y()) && p.y() > 0.0, qPrintable(QString::number(p.y())));
    }

    void startIndexAndSampleClamp()
    {
        // The last argument is a percentage of the way through the selection: 1000 + 50 % of 2000
        // = 2000.
        QCOMPARE(KnockAudio::startIndex(1000, 3000, 50), 2000);
        QCOMPARE(KnockAudio::startIndex(1000, 3000, 0), 1000);
        QCOMPARE(KnockAudio::startIndex(1000, 1000, 70), 1000);
        QCOMPARE(KnockAudio::sampleAt(1.0, 100000), qsizetype(48000));
        // Half a sample period rounds down, not to the nearest sample.
        QCOMPARE(KnockAudio::sampleAt(0.5 / 48000.0, 100000), qsizetype(0));
        // A time vector longer than the recording never reads past its end.
        QCOMPARE(KnockAudio::sampleAt(10.0, 1000), qsizetype(1000));
        QCOMPARE(KnockAudio::sampleAt(-1.0, 1000), qsizetype(0));
        QCOMPARE(KnockAudio::sampleAt(NAN, 1000), qsizetype(0));
    }

    void filteredChunkIsLimitedNotWrapped()
    {
        // 4800 samples are 0.1 s at 48 kHz; the 6 kHz tone has 8 samples per period and peaks at
        // 30000, below full scale.
        std::vector<int16_t> chunk(4800);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = int16_t(30000.0 * std::sin(2.0 * M_PI * 6000.0 * double(i) / 48000.0));
        BiQuad bandpass;
        bandpass.setFrequencyAndQ(48000.0f, 6000.0f, 2.3f);
        KnockAudio::filterChunk(chunk.data(), qsizetype(chunk.size()), bandpass, 50.0f);
        int high = 0;
        int low = 0;
        // The first 100 samples, about 12 periods, are left out while the filter settles. Of the
        // 4700 that remain, roughly three in eight should sit at each limit, about 1760, so the
        // 1000 asked for below leaves room.
        for (size_t i = 100; i < chunk.size(); ++i) {
            high += chunk[i] == 32767;
            low += chunk[i] == -32767;
            // The limiter is symmetrical, so -32768 must not appear; a value that wrapped round
            // could produce it.
            QVERIFY(chunk[i] >= -32767);
        }
        // A loud tone on the band's centre sits at full scale, both ways.
        QVERIFY(high > 1000);
        QVERIFY(low > 1000);
    }

    void wavOf480000SamplesReadByPython()
    {
        std::vector<int16_t> samples(480000);
        // 7919 is odd, so the pattern runs through all 65536 sample values before it repeats, both
        // extremes included. It starts at -32768, then -24849; a swapped byte order or a shifted
        // sample would show.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(int((i * 7919ull) % 65536) - 32768);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.wav"));
        QVERIFY(KnockAudio::writeWav(path, samples.data(), qsizetype(samples.size())));
        QCOMPARE(QFileInfo(path).size(), qint64(960044));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray header = file.read(44);
        // The RIFF size leaves out its own first 8 bytes: 960044 - 8 = 960036. The data size at
        // offset 40 counts only the samples, 480000 * 2.
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 4), quint32(960036));
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 40), quint32(960000));

        QProcess python;
        // The path goes in as its own argument and needs no quoting. A failed assert ends Python
        // with a non-zero exit code, which is checked below.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, wave, array\n"
                                     "w = wave.open(sys.argv[1])\n"
                                     "assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, 48000)\n"
                                     "a = array.array('h', w.readframes(w.getnframes()))\n"
                                     "assert all(a[i] == (i * 7919) % 65536 - 32768 for i in range(len(a))), 'samples'\n"
                                     "print(len(a))\n"),
                      path});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        // The script compares only as many samples as it read, so a short or empty file would pass
        // its asserts; the printed count rules that out.
        QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("480000"));

        // The folder "missing" does not exist, so the file can't be opened and the writer has to
        // report that by returning false.
        QVERIFY(!KnockAudio::writeWav(dir.filePath(QStringLiteral("missing/run.wav")), samples.data(), 10));
    }
};

QTEST_MAIN(TestKnockTools)
#include "tst_knock_tools.moc"
