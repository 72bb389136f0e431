// The controller firmware update through the simulated bootloader.
#include "FirmwareUpdater.h"
#include "FirmwareUpdaterWorker.h"
#include "LinkFixture.h"
#include "LogCapture.h"
#include "FirmwarePageCheck.h"
#include "SimulatedFirmwareImage.h"
#include "TestFirmwareImages.h"
#include "lib/DialogAnswerer.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs the update dialog as an operator would: optionally presses UPDATE,
// then waits until the dialog closes, or closes it once `closeWhen` holds
// (the program's own quit ends no loop under a test), never after 30 s.
class OperatorAnswerer : public DialogAnswerer
{
public:
    // Answers dialogs from here until destruction, so a test declares it before the link and
    // dialog that may open one.
    OperatorAnswerer() { DialogAnswerer::install(this); }
    ~OperatorAnswerer() override { DialogAnswerer::install(nullptr); }

    // Message boxes are recorded and answered with Ok without being shown. The update dialog
    // really runs its event loop, and other dialogs get 0.
    int answer(QDialog* dialog) override
    {
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            boxes.append(box->text());
            return QMessageBox::Ok;
        }
        auto* updater = qobject_cast<FirmwareUpdater*>(dialog);
        if (!updater)
            return 0;
        ++opened;
        // exec() below blocks, so the click is queued now and happens once the dialog's own loop
        // runs.
        if (pressUpdate)
            QTimer::singleShot(0, updater->updateButton, &QPushButton::click);
        QTimer::singleShot(30000, dialog, &QDialog::reject);
        // Local on purpose: polling ends when this call returns. The condition is checked every 20
        // ms inside the dialog's loop.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, dialog, [this, dialog] {
            if (closeWhen && closeWhen())
                dialog->reject();
        });
        watch.start(20);
        result = dialog->exec();
        return result;
    }

    bool pressUpdate = false;
    std::function<bool()> closeWhen;
    int opened = 0;
    // Stays -1 until an update dialog has closed, so it differs from both Rejected (0) and
    // Accepted (1).
    int result = -1;
    QStringList boxes; // texts of the message boxes shown
};

// What the worker tells the dialog, in order.
struct WorkerRecorder {
    // Receiver of all the connections. Signals emitted in the link thread are queued to the thread
    // this object lives in, so the lists need no lock and keep the order of emission. The
    // connections end with it.
    QObject context;
    QStringList currentFirmware;
    QStringList progressInfo;
    QList<int> progressValues;
    int finished = 0;
    int closeUi = 0;

    explicit WorkerRecorder(FirmwareUpdaterWorker* worker)
    {
        QObject::connect(worker, &FirmwareUpdaterWorker::signal_currentFirmware, &context,
                         [this](const QString& t) { currentFirmware.append(t); });
        QObject::connect(worker, &FirmwareUpdaterWorker::signal_progressInfo, &context,
                         [this](const QString& t) { progressInfo.append(t); });
        QObject::connect(worker, &FirmwareUpdaterWorker::signal_progressValue, &context,
                         [this](int v) { progressValues.append(v); });
        QObject::connect(worker, &FirmwareUpdaterWorker::signal_updateFinished, &context, [this] { ++finished; });
        QObject::connect(worker, &FirmwareUpdaterWorker::signal_closeUI, &context, [this] { ++closeUi; });
    }
};

// A controller whose version differs from that of the images used here, which is what makes an
// update due.
SimulatedControllerConfig oldFirmware()
{
    SimulatedControllerConfig config;
    config.firmwareVersion = QStringLiteral("ZMCU_OLD_1.0");
    return config;
}

// Half open: range(0, 3) gives 0, 1, 2.
QList<int> range(int from, int to)
{
    QList<int> list;
    for (int i = from; i < to; ++i)
        list.append(i);
    return list;
}

// Picks the page numbers out of the controller's trace, where frames to register 4 carry them.
// Order and repeats are kept, so a page sent twice would show.
QList<uint32_t> pagesAnnounced(const SimulatedDynoController& sim)
{
    QList<uint32_t> pages;
    for (const auto& e : sim.trace())
        if (e.reg == 4)
            pages.append(e.value);
    return pages;
}

// Stands in for the UPDATE button in tests without a dialog. The call is queued to the worker's
// thread and returns at once, so the caller has to wait for a result.
void startUpdate(LinkFixture& f)
{
    QMetaObject::invokeMethod(f.link->firmwareUpdater, &FirmwareUpdaterWorker::slot_startUpdate,
                              Qt::QueuedConnection);
}

} // namespace

// Drives the link, the update worker and mostly the dialog against a simulated controller, then
// compares three views of the same update: the controller's trace, the worker's signals and the
// log. The answerer plays the operator, because the dialog opens in a nested loop while the test
// itself is waiting.
class TestFirmwareUpdate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mismatchUpdatesEveryPageAndConfirmsTheNewVersion();
    void wrongCheckValueStopsTheUpdateAndTheProgram();
    void bootloaderFailures_data();
    void bootloaderFailures();
    void developerUpdateStartsAtPage32();
    void imageNotVouchedForIsNeverOffered_data();
    void imageNotVouchedForIsNeverOffered();
};

void TestFirmwareUpdate::mismatchUpdatesEveryPageAndConfirmsTheNewVersion()
{
    OperatorAnswerer operatorAnswerer;
    LogCapture log;
    LinkFixture f(oldFirmware());
    WorkerRecorder recorder(f.link->firmwareUpdater);
    FirmwareUpdater dialog(nullptr, f.link.get());
    dialog.setAutoUpdate(true); // test mode presses UPDATE by itself
    const QString image = f.link->firmwareUpdater->imageVersion;
    const int pages = f.link->firmwareUpdater->pageCount();
    // With a single page the checks on page order below would prove little.
    QVERIFY(pages > 1);
    QCOMPARE(dialog.newFirmwareLabel->text(), image);
    QCOMPARE(dialog.progressBar->maximum(), pages);

    f.start();
    // Confirmation comes only after the whole update and the second version query, hence the
    // longer limit.
    QTRY_VERIFY_WITH_TIMEOUT(f.confirmed, 20000);

    QCOMPARE(operatorAnswerer.opened, 1);
    QCOMPARE(operatorAnswerer.result, int(QDialog::Accepted));
    QVERIFY(operatorAnswerer.boxes.isEmpty()); // compared: nothing to tell
    QCOMPARE(f.sim->runningVersion(), image);
    QCOMPARE(f.sim->flashedPages(), range(0, pages));
    // Compares the whole list, so a skipped, repeated or misplaced page fails even if the flash
    // ends up right.
    QCOMPARE(pagesAnnounced(*f.sim), [&] {
        QList<uint32_t> l;
        for (int i = 0; i < pages; ++i)
            l.append(uint32_t(i));
        return l;
    }());
    // Asked once at the start, which shows the old version, and once after the update to confirm
    // the new one.
    QCOMPARE(f.sim->deviceInfoRequests(), 2);
    QCOMPARE(recorder.progressValues.first(), 0);
    QCOMPARE(recorder.progressValues.last(), pages);
    QVERIFY(recorder.progressInfo.contains(QString::asprintf("PAGE %d OF %d", pages, pages)));
    QVERIFY(recorder.progressInfo.contains(QStringLiteral("Firmware updated. Waiting for firmware information...")));
    QCOMPARE(recorder.currentFirmware.first(), QStringLiteral("ZMCU_OLD_1.0"));
    // The entries right after the old version: the bootloader has taken over, then the new version
    // is awaited.
    QCOMPARE(recorder.currentFirmware.mid(1, 2), (QStringList{QStringLiteral("BOOTLOADER"), QStringLiteral("...")}));
    QCOMPARE(recorder.currentFirmware.last(), image);
    // The dialog's widgets may still have signals queued to them, so these two are retried instead
    // of compared at once.
    QTRY_COMPARE(dialog.progressBar->value(), pages);
    QTRY_COMPARE(dialog.currentFirmwareLabel->text(), image);
    QCOMPARE(recorder.finished, 1);
    QCOMPARE(log.count(QStringLiteral("Firmware updated")), 1);
    QCOMPARE(log.count(QStringLiteral("closed without upgrade")), 0);
    // The end-of-update command went out once, after the last page.
    int ends = 0;
    for (const auto& e : f.sim->trace())
        ends += (e.reg == 6 && e.value == 0) ? 1 : 0;
    QCOMPARE(ends, 1);
}

void TestFirmwareUpdate::wrongCheckValueStopsTheUpdateAndTheProgram()
{
    // Declared before the log that `closeWhen` refers to. The link and the dialog come later still
    // and are destroyed first, so the condition is not polled after the log is gone.
    OperatorAnswerer operatorAnswerer;
    operatorAnswerer.pressUpdate = true;
    LogCapture log;
    // Nothing else closes the dialog here, as the program's quit does not end its loop under a
    // test. The log line of that quit serves as the signal.
    operatorAnswerer.closeWhen = [&log] {
        return log.count(QStringLiteral("Firmware updater closed without upgrade to correct firmware version")) > 0;
    };
    SimulatedControllerConfig config = oldFirmware();
    config.wrongCheckPage = 7;
    LinkFixture f(config);
    WorkerRecorder recorder(f.link->firmwareUpdater);
    FirmwareUpdater dialog(nullptr, f.link.get());
    f.start();

    QTRY_COMPARE_WITH_TIMEOUT(recorder.finished, 1, 20000);
    QVERIFY(recorder.progressInfo.contains(QStringLiteral("Checksum error. Page 7")));
    QVERIFY(!recorder.progressInfo.contains(QStringLiteral("Firmware updated. Waiting for firmware information...")));
    QVERIFY(recorder.currentFirmware.contains(QStringLiteral("Update error. Waiting for firmware information...")));
    QCOMPARE(log.count(QStringLiteral("CRC error. Anticipated: ")), 1);
    QCOMPARE(log.count(QStringLiteral("Firmware update error")), 1);
    // Pages count from 0, so a failure at page 7 means 0 to 7 were announced, 8 in all, and none
    // after it.
    QCOMPARE(pagesAnnounced(*f.sim).size(), 8);
    // After a failure the operator can press UPDATE again.
    QTRY_VERIFY(dialog.updateButton->isEnabled());

    // Asked again, the controller still runs the old version: the program quits.
    QTRY_COMPARE(f.sim->deviceInfoRequests(), 2);
    QTRY_COMPARE(log.count(QStringLiteral("Firmware updater closed without upgrade to correct firmware version")), 1);
    QVERIFY(!f.confirmed);
    QCOMPARE(f.sim->runningVersion(), QStringLiteral("ZMCU_OLD_1.0"));
    QTRY_COMPARE(operatorAnswerer.result, int(QDialog::Rejected));
    // Counted again now that the dialog has closed: the closing itself must not log a second time.
    QCOMPARE(log.count(QStringLiteral("Firmware updater closed without upgrade to correct firmware version")), 1);
}

// Each row sets one failure, at the page given, and -1 leaves the other out. An empty `shown`
// means that the row expects no special text in the dialog's fields.
void TestFirmwareUpdate::bootloaderFailures_data()
{
    QTest::addColumn<int>("flashErrorPage");
    QTest::addColumn<int>("silentPage");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("shown");
    QTest::newRow("flash error") << 2 << -1 << "Flash write error" << "";
    QTest::newRow("no answer") << -1 << 1 << "Response timeout. No response from bootloader" << "no response ???";
}

void TestFirmwareUpdate::bootloaderFailures()
{
    QFETCH(int, flashErrorPage);
    QFETCH(int, silentPage);
    QFETCH(QString, logLine);
    QFETCH(QString, shown);
    LogCapture log;
    SimulatedControllerConfig config = oldFirmware();
    config.flashErrorPage = flashErrorPage;
    config.bootloaderSilentPage = silentPage;
    LinkFixture f(config);
    WorkerRecorder recorder(f.link->firmwareUpdater);
    f.start();
    // The update is started by hand, with no dialog in this test, so the first version query must
    // have gone out before it.
    QTRY_COMPARE(f.sim->deviceInfoRequests(), 1);
    startUpdate(f);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finished, 1, 10000);
    QCOMPARE(log.count(logLine), 1);
    QCOMPARE(log.count(QStringLiteral("Firmware update error")), 1);
    const int error = recorder.currentFirmware.indexOf(QStringLiteral("Update error. Waiting for firmware information..."));
    // Greater than 0, not just found: the entry before it is read below.
    QVERIFY(error > 0);
    if (!shown.isEmpty()) {
        QVERIFY(recorder.progressInfo.contains(logLine));
        QCOMPARE(recorder.currentFirmware.at(error - 1), shown);
    }
    // One finish only: no late time-out or second answer follows.
    QTest::qWait(1200);
    QCOMPARE(recorder.finished, 1);
    // Only the silent bootloader may run into the time-out. In the flash error row an answer came,
    // so its timer must not fire afterwards.
    QCOMPARE(log.count(QStringLiteral("Response timeout")), silentPage >= 0 ? 1 : 0);
    // The second query follows the failed update, to learn which firmware is running now.
    QCOMPARE(f.sim->deviceInfoRequests(), 2);
    QVERIFY(f.endings().isEmpty());
}

// Developer mode leaves pages 0 to 31 alone. The image has 34 pages, so just 32 and 33 are sent,
// and the progress goes from 0 to 33 and 34, the page number plus one.
void TestFirmwareUpdate::developerUpdateStartsAtPage32()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dev.bin"));
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(SimulatedFirmwareImage::build(QStringLiteral("ZMCU_DEV_9"), 64, 34, 3));
    // QSaveFile puts the file at its path only on commit, so this must come before the link reads
    // the image.
    QVERIFY(file.commit());

    SimulatedControllerConfig config = oldFirmware();
    // Has to equal the page size the image was built with, 64 bytes.
    config.bootloaderPageSize = 64;
    LinkFixture f(config, path);
    // Set before the link thread starts, so the worker cannot be reading it at the same time.
    f.link->firmwareUpdater->developerMode = true;
    WorkerRecorder recorder(f.link->firmwareUpdater);
    f.start();
    QTRY_COMPARE(f.sim->deviceInfoRequests(), 1);
    startUpdate(f);
    QTRY_VERIFY_WITH_TIMEOUT(f.confirmed, 10000);
    QCOMPARE(pagesAnnounced(*f.sim), (QList<uint32_t>{32, 33}));
    QCOMPARE(recorder.progressValues, (QList<int>{0, 33, 34}));
    QCOMPARE(f.sim->runningVersion(), QStringLiteral("ZMCU_DEV_9"));
}

// `image` selects how the test spoils the file, and `why` is the piece of text expected both in
// the log and in the message to the operator.
void TestFirmwareUpdate::imageNotVouchedForIsNeverOffered_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("why");
    // A build without a released image on a real controller (not simulated).
    QTest::newRow("none in this build") << QString() << "no firmware image in this build";
    QTest::newRow("missing file") << "missing" << "cannot open";
    QTest::newRow("header cut short") << "header" << "too short for its header";
    QTest::newRow("pages cut short") << "pages" << "do not hold 2 pages of 64 bytes";
    QTest::newRow("a page not matching its check byte") << "corrupt" << "page 1 does not match its check byte";
    // Whole, but every check byte made by another scheme than the loader's.
    QTest::newRow("check bytes of another scheme") << "scheme" << "uses another check scheme";
    // Whole and consistent, but not for this device or not for its loader.
    QTest::newRow("the KX4 module's image") << "kx4" << "is an image of the KX4 module, not of the controller";
    QTest::newRow("page size not a multiple of 4") << "page3" << "page size 3 is not a multiple of 4";
}

// The controller runs another firmware, but the program has no whole image it
// can vouch for: nothing is offered (no dialog, no bootloader), the firmware
// is used as it is and the log says why.
void TestFirmwareUpdate::imageNotVouchedForIsNeverOffered()
{
    QFETCH(QString, image);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QString path;
    if (image.isEmpty()) {
        // Has to be set before the link is constructed, since that is when the image is chosen. It
        // is put back to "1" right after.
        qputenv("ZEMBO_SIMULATE", "0");
    } else if (image == QLatin1String("kx4")) {
        path = TestFirmwareImages::kx4Path();
    } else {
        path = dir.filePath(QStringLiteral("image.bin"));
        // Two pages of 64 data bytes, each followed by one check byte. The pages start at offset
        // 136, so page 0 takes 136 to 200 and page 1 takes 201 to 265.
        QByteArray bytes = SimulatedFirmwareImage::build(QStringLiteral("ZMCU_NEW_2"), 64, 2, 1);
        if (image == QLatin1String("page3")) {
            // Two pages of 3 bytes, each with its right check byte.
            bytes = bytes.left(SimulatedFirmwareImage::headerSize);
            // The page size is stored low byte first, so 3 and 0 read as 3. The page count in the
            // header stays 2, which matches the two pages added below.
            bytes[128] = 3;
            bytes[129] = 0;
            for (int page = 0; page < 2; ++page) {
                const QByteArray data = QByteArray::fromHex(page ? "a1b2c3" : "0d0e0f");
                bytes += data;
                bytes += char(firmwarePageCheck(reinterpret_cast<const unsigned char*>(data.constData()), 3));
            }
        }
        // Each branch spoils one thing only, so the expected reason is the one that applies: 100
        // bytes end inside the header, and chopping 10 cuts into page 1. The flipped bit at 136 +
        // 65 + 3 = 204 is the fourth data byte of page 1, whose check byte stays as it was.
        if (image == QLatin1String("header"))
            bytes = bytes.left(100);
        else if (image == QLatin1String("pages"))
            bytes.chop(10);
        else if (image == QLatin1String("corrupt"))
            bytes[136 + 65 + 3] = char(bytes.at(136 + 65 + 3) ^ 1);
        else if (image == QLatin1String("scheme"))
            for (int page = 0; page < 2; ++page) {
                // The sum of the page's bytes instead of its CRC-8.
                const int at = 136 + page * 65;
                // An unsigned char wraps at 256, so the sum always fits the single check byte.
                // Both pages are changed, which marks a different scheme and not one damaged page.
                unsigned char sum = 0;
                for (int i = 0; i < 64; ++i)
                    sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(bytes.at(at + i)));
                bytes[at + 64] = char(sum);
            }
        // For "missing" the path is passed on although no file was ever written there.
        if (image != QLatin1String("missing")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
    }
    // Must exist before the link: the reason is logged while the link and dialog are set up, and
    // it is checked below before the thread starts.
    LogCapture log;
    OperatorAnswerer answerer;
    LinkFixture f(oldFirmware(), path);
    qputenv("ZEMBO_SIMULATE", "1");
    FirmwareUpdater dialog(nullptr, f.link.get());
    QVERIFY(!f.link->firmwareUpdater->hasImage());
    QVERIFY(f.link->firmwareUpdater->imageVersion.isEmpty());
    QCOMPARE(f.link->firmwareUpdater->pageCount(), 0);
    // Exactly once, and on failure the whole log is printed to show which reason came instead.
    QVERIFY2(log.count(why) == 1, qPrintable(log.messages().join(QLatin1Char('\n'))));
    f.start();
    QVERIFY(f.waitConfirmed());
    QCOMPARE(log.count(QStringLiteral("ZMCU_OLD_1.0 is used as it is")), 1);
    // Gives a late dialog or page frame time to appear before their absence is checked.
    QTest::qWait(100);
    QCOMPARE(answerer.opened, 0);
    QVERIFY(pagesAnnounced(*f.sim).isEmpty());
    QCOMPARE(f.sim->runningVersion(), QStringLiteral("ZMCU_OLD_1.0"));
    QVERIFY(f.endings().isEmpty());
    // The operator is told, in the window and once, which firmware runs and
    // that it could not be compared, and why.
    QTRY_COMPARE(answerer.boxes.size(), 1);
    const QString told = answerer.boxes.first();
    QVERIFY2(told.contains(QStringLiteral("\"ZMCU_OLD_1.0\"")) && told.contains(QStringLiteral("could not be compared"))
                 && told.contains(why),
             qPrintable(told));
    QTRY_COMPARE(dialog.currentFirmwareLabel->text(), QStringLiteral("ZMCU_OLD_1.0"));
}

// The tests create widgets, so they need the QApplication this macro sets up, not a core
// application.
QTEST_MAIN(TestFirmwareUpdate)
#include "tst_firmware_update.moc"
