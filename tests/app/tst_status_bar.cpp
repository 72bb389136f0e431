// The status bar's small indicators on fixtures: "/proc/meminfo", "/proc/stat"
// and the thermal zone under ZEMBO_SYSTEM_ROOT, the graphics memory through
// the recording command runner, CAN states fed to the labels, a fixed clock.
#include "AlarmWidget.h"
#include "CanStatusWidget.h"
#include "ClockWidget.h"
#include "HwInfo.h"
#include "LogCapture.h"
#include "MemoryWidget.h"
#include "ProgressWidget.h"
#include "RecordingCommandRunner.h"
#include "Statusbar.h"
#include "SystemCommandRunner.h"
#include "SystemLoadWidget.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// The Statusbar constructor already depends on this flag, so a test sets it before building a bar.
// init() does not reset it, so a test that turns it on has to turn it off again.
extern bool g_devModeEnabled;

namespace {

// Creates the parent folders first, because init() empties the root before each test. Truncate
// replaces the whole file, which lets a test write the next reading over the last one. QVERIFY
// returns from this helper alone, so after a failed open the calling test is marked as failed but
// still goes on.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Builds the total line followed by a line for one core with different figures, so a reader that
// took the wrong line would get a wrong load. With user 100 and idle 300 the load since boot is
// 100 of 400 ticks, or 25 %.
QByteArray statLine(quint64 user, quint64 nice, quint64 system, quint64 idle, quint64 iowait, quint64 irq,
                    quint64 softirq)
{
    return QStringLiteral("cpu  %1 %2 %3 %4 %5 %6 %7 0 0 0\ncpu0 1 2 3 4 5 6 7 0 0 0\n")
        .arg(user)
        .arg(nice)
        .arg(system)
        .arg(idle)
        .arg(iowait)
        .arg(irq)
        .arg(softirq)
        .toLatin1();
}

} // namespace

// Each test writes fixture files or scripts a command answer, builds the widget, calls its slots
// directly in place of the timers, and compares text, colour or figures. Files and command answers
// come from the shared root and runner, which initTestCase() installs once and init() clears
// before each test. The fixtures mostly have to be in place before the widget is built, because
// MemoryWidget has its total straight after construction.
class TestStatusBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void memoryTotalWithGpu();
    void memoryColours_data();
    void memoryColours();
    void memoryFaults();
    void gpuLineParsing_data();
    void gpuLineParsing();
    void loadAndColours_data();
    void loadAndColours();
    void countersGoingBackSkipReading();
    void noThermalFile();
    void unreadableLoadFileLoggedOnce();
    void canStatusSummary();
    void canStatusSilentBusKeepsState();
    void canStatusIgnoresUnknown();
    void clockFormat();
    void statusBarLayout();
    void smallestScreenKeepsEveryField();
    void memoryFollowsLongWork();

private:
    QString path(const QString& absolute) const { return root.path() + absolute; }
    // Holds the fixture tree for the whole run. init() empties it but keeps the same path, since
    // the environment variable is set just once.
    QTemporaryDir root;
    // Handed over by address in initTestCase(), so it has to live as long as the widgets that run
    // commands through it.
    RecordingCommandRunner runner;
};

void TestStatusBar::initTestCase()
{
    QVERIFY(root.isValid());
    qputenv("ZEMBO_SYSTEM_ROOT", root.path().toUtf8());
    SystemCommandRunner::setInstance(&runner);
}

// Qt Test calls this before each test function and again before each data row. removeRecursively()
// deletes the root folder itself as well, so it has to be made again.
void TestStatusBar::init()
{
    QDir(root.path()).removeRecursively();
    QDir().mkpath(root.path());
    runner.clear();
}

// 3072000 kB / 1024 gives 3000 MiB, and the runner's unscripted answer for the graphics memory
// adds 76, so the total is 3076. Graphics memory counts as used: 3076 - 1500 available = 1576.
// MemFree is far smaller than MemAvailable here, so reading the wrong one would show.
void TestStatusBar::memoryTotalWithGpu()
{
    writeFile(path("/proc/meminfo"), "MemTotal:        3072000 kB\nMemFree:  100 kB\nMemAvailable:    1536000 kB\n");
    MemoryWidget memory;
    QCOMPARE(MemoryWidget::getMeminfo(QStringLiteral("MemTotal")), 3000u);
    QCOMPARE(memory.totalMiB(), 3076u);
    QCOMPARE(memory.maximum(), 3076);
    // Asked as a program and its arguments, never a shell line.
    QVERIFY(runner.argumentLists().contains(QStringList({QStringLiteral("get_mem"), QStringLiteral("gpu")})));
    memory.slot_updateRam();
    QCOMPARE(memory.usedMiB(), 3076u - 1500u);
    QCOMPARE(memory.toolTip(), QStringLiteral("Memory usage: 1576MiB / 3076MiB"));
}

// The last row pins the lower limit as exclusive: 75 % stays green. The change to red is only
// known to lie above 80 % and at or below 86 %.
void TestStatusBar::memoryColours_data()
{
    QTest::addColumn<int>("usedPercent");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("86 %") << 86 << QColor(255, 77, 77);
    QTest::newRow("80 %") << 80 << QColor(206, 170, 0);
    QTest::newRow("50 %") << 50 << QColor(0, 206, 0);
    QTest::newRow("75 % is not above") << 75 << QColor(0, 206, 0);
}

void TestStatusBar::memoryColours()
{
    QFETCH(int, usedPercent);
    QFETCH(QColor, colour);
    // An empty answer counts as 0 MiB of graphics memory, so the total is exactly the 1000 MiB of
    // the file and percentages come out whole.
    runner.script(QStringLiteral("vcgencmd"), SystemCommandResult{true, 0, QByteArray(), QByteArray()});
    const quint64 totalKb = 1000 * 1024;
    // For 86 % this is 1024000 * 14 / 100 = 143360 kB, or 140 MiB, which leaves 860 of 1000 MiB
    // used.
    const quint64 availableKb = totalKb * quint64(100 - usedPercent) / 100;
    writeFile(path("/proc/meminfo"),
              QStringLiteral("MemTotal: %1 kB\nMemAvailable: %2 kB\n").arg(totalKb).arg(availableKb).toLatin1());
    MemoryWidget memory;
    QCOMPARE(memory.totalMiB(), 1000u);
    memory.slot_updateRam();
    QCOMPARE(memory.palette().color(QPalette::Active, QPalette::Highlight), colour);
    // Qt paints a window without focus from the Inactive group, so the colour has to be set in
    // both groups or the bar would change colour with the focus.
    QCOMPARE(memory.palette().color(QPalette::Inactive, QPalette::Highlight), colour);
}

void TestStatusBar::memoryFaults()
{
    // No meminfo: figures of 0 and nothing divides by them.
    runner.script(QStringLiteral("vcgencmd"), SystemCommandResult{false, -1, QByteArray(), QByteArray()});
    // init() left the root empty and the command is scripted to fail, so both sources of the total
    // are missing.
    MemoryWidget none;
    QCOMPARE(none.totalMiB(), 0u);
    none.slot_updateRam();
    QCOMPARE(none.usedMiB(), 0u);
    // More available than the total: nothing used, no unsigned wrap.
    writeFile(path("/proc/meminfo"), "MemTotal: 1024000 kB\nMemAvailable: 2048000 kB\n");
    runner.script(QStringLiteral("vcgencmd"), SystemCommandResult{true, 0, QByteArray(), QByteArray()});
    // Here 2000 MiB are available out of 1000. A plain unsigned 1000 - 2000 would give 4294966296
    // instead of 0.
    MemoryWidget odd;
    odd.slot_updateRam();
    QCOMPARE(odd.usedMiB(), 0u);
    QVERIFY(odd.value() >= 0 && odd.value() <= odd.maximum());
}

// The figure is what follows the equals sign, with or without a unit. A line that cannot be read
// gives 0, so it adds nothing to the memory total.
void TestStatusBar::gpuLineParsing_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<uint>("mib");
    QTest::newRow("usual") << QByteArray("gpu=76M") << 76u;
    QTest::newRow("no equals") << QByteArray("error") << 0u;
    QTest::newRow("not a number") << QByteArray("gpu=xM") << 0u;
    QTest::newRow("no unit") << QByteArray("gpu=128") << 128u;
    QTest::newRow("empty") << QByteArray() << 0u;
}

void TestStatusBar::gpuLineParsing()
{
    QFETCH(QByteArray, line);
    QFETCH(uint, mib);
    QCOMPARE(MemoryWidget::parseGpuMemLine(line), mib);
}

// Load and temperature each raise the colour on their own, and the worse one decides: 50 % is
// harmless but 81 C makes it red, while 96 % is red even at 40 C. An invalid QColor means no
// background at all. The rows bracket the limits without pinning them, for example yellow load
// starts above 80 % and at or below 90 %.
void TestStatusBar::loadAndColours_data()
{
    QTest::addColumn<int>("loadPercent");
    QTest::addColumn<int>("milliCelsius");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("90 % at 60 C") << 90 << 60000 << QColor(255, 224, 77);
    QTest::newRow("50 % at 81 C") << 50 << 81000 << QColor(255, 77, 77);
    QTest::newRow("80 % at 70 C") << 80 << 70000 << QColor();
    QTest::newRow("96 % at 40 C") << 96 << 40000 << QColor(255, 77, 77);
    QTest::newRow("20 % at 76 C") << 20 << 76000 << QColor(255, 224, 77);
}

void TestStatusBar::loadAndColours()
{
    QFETCH(int, loadPercent);
    QFETCH(int, milliCelsius);
    QFETCH(QColor, colour);
    writeFile(path("/sys/class/thermal/thermal_zone0/temp"), QByteArray::number(milliCelsius) + "\n");
    writeFile(path("/proc/stat"), statLine(1000, 0, 0, 1000, 0, 0, 0));
    SystemLoadWidget load;
    load.slot_updateInfo();
    // Since boot: 50 %.
    QCOMPARE(load.load(), 50.0);
    // The next second: busy spread over the busy fields, idle the rest of 1000 ticks.
    const int busy = loadPercent * 10;
    // The three busy shares always add up to busy, as system takes whatever the divisions leave.
    // For 90 %, busy is 900: user +450, nice +225, system +225 and idle +100, so 900 of 1000
    // ticks. Counting since boot instead of since the last reading would give 1900 of 3000.
    writeFile(path("/proc/stat"),
              statLine(1000 + busy / 2, busy / 4, busy - busy / 2 - busy / 4, 1000 + 1000 - busy, 0, 0, 0));
    load.slot_updateInfo();
    QCOMPARE(load.load(), double(loadPercent));
    // The thermal file holds thousandths of a degree, and the widget keeps whole degrees: 81000
    // becomes 81.
    QCOMPARE(load.cpuTemperature, milliCelsius / 1000);
    QCOMPARE(load.text(), QString::asprintf("CPU %4.1f%%", double(loadPercent))
                              + QStringLiteral(" %1℃ MCU 0% (0%)").arg(milliCelsius / 1000));
    QCOMPARE(SystemLoadWidget::loadColor(load.load(), load.cpuTemperature), colour);
    if (colour.isValid()) {
        QVERIFY(load.autoFillBackground());
        QCOMPARE(load.palette().color(QPalette::Window), colour);
    } else {
        // Without a warning colour the label must not fill its background, so that the bar shows
        // through.
        QVERIFY(!load.autoFillBackground());
    }
}

void TestStatusBar::countersGoingBackSkipReading()
{
    writeFile(path("/proc/stat"), statLine(5000, 0, 0, 5000, 0, 0, 0));
    SystemLoadWidget load;
    load.slot_updateInfo();
    const QString before = load.text();
    // A counter went back: the reading is skipped, not wrapped into nonsense.
    writeFile(path("/proc/stat"), statLine(4000, 0, 0, 6000, 0, 0, 0));
    // Busy falls from 5000 to 4000 while idle rises by 1000, so the total stays at 10000. Neither
    // the text nor the load may change.
    load.slot_updateInfo();
    QCOMPARE(load.text(), before);
    QCOMPARE(load.load(), 50.0);
    // The next good reading counts from the one that was skipped.
    writeFile(path("/proc/stat"), statLine(4100, 0, 0, 6300, 0, 0, 0));
    // Against the skipped reading busy grew by 100 and idle by 300, which is 100 of 400 ticks.
    // Against the first reading busy would still be 900 lower, so the skipped figures have to be
    // stored even though they are not shown.
    load.slot_updateInfo();
    QCOMPARE(load.load(), 25.0);
    // Nothing elapsed: the text stays.
    const QString settled = load.text();
    // The file is unchanged, so the elapsed total is 0 and there is nothing to divide by.
    load.slot_updateInfo();
    QCOMPARE(load.text(), settled);
}

// A board without the load file (or a fixture root) says so once, not at
// every second's reading; once it reads again a new loss is told again.
void TestStatusBar::unreadableLoadFileLoggedOnce()
{
    // The capture has to exist before the first reading, as the test counts messages from there
    // on.
    LogCapture log;
    const QString said = QStringLiteral("error opening /proc/stat");
    QFile::remove(path("/proc/stat"));
    SystemLoadWidget load;
    for (int i = 0; i < 3; ++i)
        load.slot_updateInfo();
    QCOMPARE(load.text(), QStringLiteral("CPU ???"));
    QCOMPARE(log.count(said), 1);
    // One good reading ends the fault: the text recovers and the next loss may be logged again.
    // The two failed readings after it add one message, which makes 2 in all.
    writeFile(path("/proc/stat"), statLine(100, 0, 0, 300, 0, 0, 0));
    load.slot_updateInfo();
    QVERIFY(load.text().startsWith(QLatin1String("CPU 25.0%")));
    QFile::remove(path("/proc/stat"));
    load.slot_updateInfo();
    load.slot_updateInfo();
    QCOMPARE(log.count(said), 2);
}

// A missing temperature only drops its part of the text and leaves the value at 0. A missing load
// file replaces the whole text, MCU part included.
void TestStatusBar::noThermalFile()
{
    writeFile(path("/proc/stat"), statLine(100, 0, 0, 300, 0, 0, 0));
    SystemLoadWidget load;
    load.slot_updateInfo();
    QCOMPARE(load.text(), QStringLiteral("CPU 25.0% MCU 0% (0%)"));
    QCOMPARE(load.cpuTemperature, 0);
    // No "/proc/stat" at all.
    QFile::remove(path("/proc/stat"));
    load.slot_updateInfo();
    QCOMPARE(load.text(), QStringLiteral("CPU ???"));
}

// Statuses are counted as they arrive, and slot_widgetUpdate() turns the counts into tooltip and
// colour and starts a new count. The tooltip lists them by status and not by arrival: OK came last
// but stands first. A repeat count is shown only above one. The bus index starts at 0, the label
// at 1.
void TestStatusBar::canStatusSummary()
{
    CanStatusWidget can(0);
    QCOMPARE(can.text(), QStringLiteral("CAN 1"));
    for (int i = 0; i < 3; ++i)
        can.slot_newCANStatus(3);
    can.slot_newCANStatus(1);
    can.slot_widgetUpdate();
    QCOMPARE(can.toolTip(), QStringLiteral("OK\n3x error: bus off"));
    QCOMPARE(can.backgroundColor(), QColor(255, 224, 77));

    // Errors without OK: red; with idle too: yellow; buffer full: red always.
    can.slot_newCANStatus(6);
    // Only status 6 has arrived since the last update. Had the earlier OK still been counted, the
    // colour would be yellow.
    can.slot_widgetUpdate();
    QCOMPARE(can.backgroundColor(), QColor(255, 77, 77));
    can.slot_newCANStatus(0);
    can.slot_newCANStatus(7);
    can.slot_widgetUpdate();
    QCOMPARE(can.backgroundColor(), QColor(255, 224, 77));
    can.slot_newCANStatus(1);
    can.slot_newCANStatus(2);
    can.slot_widgetUpdate();
    QCOMPARE(can.backgroundColor(), QColor(255, 77, 77));
    QCOMPARE(can.toolTip(), QStringLiteral("OK\nerror: buffer full"));
}

// An update with no new status repeats the last state. It neither falls back to idle nor adds up
// to a "2x OK".
void TestStatusBar::canStatusSilentBusKeepsState()
{
    CanStatusWidget can(1);
    QCOMPARE(can.text(), QStringLiteral("CAN 2"));
    can.slot_newCANStatus(1);
    can.slot_widgetUpdate();
    QCOMPARE(can.backgroundColor(), QColor(140, 255, 140));
    for (int i = 0; i < 3; ++i) {
        can.slot_widgetUpdate();
        QCOMPARE(can.toolTip(), QStringLiteral("OK"));
        QCOMPARE(can.backgroundColor(), QColor(140, 255, 140));
    }
}

// An unknown code has no text and is dropped before counting, so the update behaves as on a silent
// bus. The expected background comes from the palette, because the Base colour depends on the
// style.
void TestStatusBar::canStatusIgnoresUnknown()
{
    CanStatusWidget can(0);
    QCOMPARE(CanStatusWidget::getStatusText(9), QString());
    can.slot_newCANStatus(9);
    can.slot_widgetUpdate();
    // Only the initial idle counted once more: white, "idle".
    QCOMPARE(can.toolTip(), QStringLiteral("idle"));
    QCOMPARE(can.backgroundColor(), can.palette().color(QPalette::Base));
}

// The label stays empty until the first update. The replaced time source makes the result exact,
// with a two-digit year and leading zeros.
void TestStatusBar::clockFormat()
{
    ClockWidget clock;
    QCOMPARE(clock.text(), QString());
    clock.setClock([] { return QDateTime(QDate(2026, 12, 10), QTime(2, 30, 5)); });
    clock.slot_updateClock();
    QCOMPARE(clock.text(), QStringLiteral("26-12-10 02:30:05"));
}

void TestStatusBar::statusBarLayout()
{
    // Outside developer mode there is no SPI label and its timer never runs.
    g_devModeEnabled = false;
    Statusbar bar;
    QVERIFY(!bar.label_spi);
    QVERIFY(!bar.spiTimer->isActive());
    // The bar is never shown here, so isVisible() would be false for any child. isHidden() tells
    // whether the box itself was hidden.
    QVERIFY(bar.checkBox_testMode->isHidden());
    // One CAN label per bus of the board, at the right end, after init.
    theHwInfo.canBuses = 2;
    // The labels are made in init() and not in the constructor, so canBuses has to be set before
    // init() is called.
    QVERIFY(bar.canStatusWidgets.isEmpty());
    bar.init();
    QCOMPARE(bar.canStatusWidgets.size(), 2);
    QCOMPARE(bar.canStatusWidgets.at(1)->text(), QStringLiteral("CAN 2"));
    QCOMPARE(bar.layout->indexOf(bar.canStatusWidgets.at(1)), bar.layout->count() - 1);

    g_devModeEnabled = true;
    Statusbar developer;
    QVERIFY(developer.label_spi);
    QVERIFY(developer.spiTimer->isActive());
    QCOMPARE(developer.label_spi->toolTip(), QStringLiteral("SPI communication status"));
    developer.slot_updateMCUFPS();
    QCOMPARE(developer.label_spi->text(), QStringLiteral("SPI 0"));
    // memoryFollowsLongWork() builds a bar without setting the flag itself, so it is put back
    // here.
    g_devModeEnabled = false;
}

// On a 640 px screen every field keeps its own place, the clock shows the
// time whole (it overlapped "No alarms" and was cut by the window's edge),
// and a wide screen keeps the alarm field's 200 px and the clock's date.
void TestStatusBar::smallestScreenKeepsEveryField()
{
    g_devModeEnabled = false;
    theHwInfo.canBuses = 2;
    for (const int width : {640, 1280}) {
        QWidget window;
        auto* column = new QHBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* bar = new Statusbar(&window);
        column->addWidget(bar);
        bar->init();
        // Long texts claim as much room as possible, so that the narrow window really is tight.
        bar->label_ambient->setText(QStringLiteral("20.0\u00b0C, 101.3kPa, 45% CF:0.0%"));
        bar->slot_setOBDLabelText(QStringLiteral("OBD: -"));
        bar->clockWidget->setClock([] { return QDateTime(QDate(2026, 12, 10), QTime(22, 30, 55)); });
        bar->clockWidget->slot_updateClock();
        window.resize(width, 24);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        const QString at = QStringLiteral("%1 px: ").arg(width);
        // A layout does not let a window shrink below the minimum width of its contents. If the
        // fields needed more than 640 px, the window would be wider than asked, and the checks
        // below would measure the wrong size.
        QVERIFY2(window.width() == width, qPrintable(at + QStringLiteral("the bar widened its window to %1 px")
                                                              .arg(window.width())));
        QList<QWidget*> fields;
        for (int i = 0; i < bar->layout->count(); ++i) {
            QWidget* field = bar->layout->itemAt(i)->widget();
            // Spacers in the layout have no widget, and hidden fields take no place, so both are
            // left out.
            if (field && field->isVisible())
                fields.append(field);
        }
        QRect before;
        for (QWidget* field : std::as_const(fields)) {
            // Positions are mapped to the window so that they can be compared with its edges and
            // with each other.
            const QRect place(field->mapTo(&window, QPoint(0, 0)), field->size());
            const QString name = QString::fromLatin1(field->metaObject()->className());
            QVERIFY2(window.rect().contains(place), qPrintable(at + name + QStringLiteral(" leaves the window")));
            // Each field is compared with the one before it in layout order. The first meets an
            // empty rectangle, which intersects nothing.
            QVERIFY2(!place.intersects(before), qPrintable(at + name + QStringLiteral(" overlaps the field before it")));
            before = place;
        }
        // What the clock paints fits inside it.
        ClockWidget* clock = bar->clockWidget;
        const QString shown = clock->shownText();
        // shownText() is what gets painted, and it may be shorter than the full text when room is
        // short. The time has to survive whole at both widths, the date only at 1280 px.
        QVERIFY2(clock->fontMetrics().horizontalAdvance(shown) <= clock->contentsRect().width(),
                 qPrintable(at + QStringLiteral("the clock's \"%1\" needs %2 px, has %3")
                                     .arg(shown)
                                     .arg(clock->fontMetrics().horizontalAdvance(shown))
                                     .arg(clock->contentsRect().width())));
        QVERIFY2(shown.endsWith(QStringLiteral("22:30:55")), qPrintable(at + shown));
        if (width == 1280) {
            QCOMPARE(shown, QStringLiteral("26-12-10 22:30:55"));
            QCOMPARE(bar->alarmWidget->width(), 200);
        }
    }
}

void TestStatusBar::memoryFollowsLongWork()
{
    // A long load holds the event loop, so the bar's one-second timer cannot
    // run: each step of the progress bars refreshes the memory bar instead.
    runner.script(QStringLiteral("vcgencmd"), SystemCommandResult{true, 0, QByteArray(), QByteArray()});
    writeFile(path("/proc/meminfo"), "MemTotal: 1024000 kB\nMemAvailable: 1024000 kB\n");
    Statusbar bar;
    // No event loop runs in this test, so the first reading is asked for by hand.
    bar.memoryWidget->slot_updateRam();
    QCOMPARE(bar.memoryWidget->usedMiB(), 0u);
    writeFile(path("/proc/meminfo"), "MemTotal: 1024000 kB\nMemAvailable: 256000 kB\n");
    // The refresh has to happen within this call, since nothing would deliver a queued one. 256000
    // kB is 250 MiB available, so 750 of 1000 MiB are used.
    bar.progressWidget->slot_setSubProgress(0.5f);
    QCOMPARE(bar.memoryWidget->usedMiB(), 750u);
    QCOMPARE(bar.memoryWidget->value(), 750);
}

QTEST_MAIN(TestStatusBar)
#include "tst_status_bar.moc"
