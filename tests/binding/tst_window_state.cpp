// The main window's place, size and tab at start and exit, and the printer
// settings of reports. Runs on two stand-in screens (screens.json): the first
// at (0, 30) with 1280 x 690 pixels, as below a top panel of 30 pixels, the
// second at (1280, 0) with 1280 x 720 pixels.
#include "LogCapture.h"
#include "MySettings.h"
#include "PathSaver.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A main window with the widgets the window state looks for by name.
struct Window {
    // The window is the root of the widget tree: everything the constructor creates ends up as its
    // child and is deleted with it. The two pointers below are mere shortcuts and own nothing.
    QMainWindow window;
    QTabWidget* tabs = nullptr;
    QCheckBox* projectsFirst = nullptr;

    Window()
    {
        auto* central = new QWidget(&window);
        auto* layout = new QVBoxLayout(central);
        tabs = new QTabWidget(central);
        tabs->setObjectName("tabWidget_main");
        // The order of the names fixes the indexes the tests use: PROJECTS is 0, RUN is 2,
        // SETTINGS is 3 and IO is 4.
        for (const char* name : {"PROJECTS", "ANALYZE", "RUN", "SETTINGS", "IO"})
            tabs->addTab(new QWidget, name);
        projectsFirst = new QCheckBox(central);
        projectsFirst->setObjectName("checkBox_settings_alwaysStartInProjectsTab");
        layout->addWidget(tabs);
        layout->addWidget(projectsFirst);
        window.setCentralWidget(central);
        // Several tests expect exactly this size back when no usable size is stored, so changing
        // it means changing their expected values too.
        window.resize(400, 300);
    }
};

// Leaves an empty file at the path. WriteOnly creates a missing file and truncates an existing
// one, and the destructor closes it.
void touch(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

} // namespace

class TestWindowState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void placement_data();
    void placement();
    void storedValuesOfTheWrongType();
    void mainTab_data();
    void mainTab();
    void maximisedWindowComesBackMaximised();
    void closingProcedure();

    void printerFromStoredSettings();
    void printerWithoutStoredSettings();
    void printerSettingsRoundTrip();
};

void TestWindowState::initTestCase()
{
    // The expected positions below are worked out from this screen layout. If a check fails here,
    // QtTest runs none of the test functions.
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QCOMPARE(QGuiApplication::screens().first()->availableGeometry(), QRect(0, 30, 1280, 690));
}

// QtTest calls this before each test function and before each data row. As theSettings is shared
// by them all, a value stored by one row would otherwise leak into the next.
void TestWindowState::init()
{
    // Removing a group name drops all keys below it, while appVersion and saveDate are single
    // keys.
    for (const char* group : {"UISettings", "Printer", "path", "UserSetting", "appVersion", "saveDate"})
        theSettings.remove(QLatin1String(group));
    // The providers are set through the class and not through a window, so a lambda from an
    // earlier test would stay in force without this reset.
    MySettings::setActiveProjectIdProvider({});
    MySettings::setPrintNameProvider({});
}

void TestWindowState::placement_data()
{
    // The stored values travel as QVariant so that an invalid one can mean that the key is absent,
    // which a plain QPoint or QSize could not express.
    QTest::addColumn<QVariant>("storedPos");
    QTest::addColumn<QVariant>("storedSize");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");

    // The panel takes 30 pixels, and the window goes to twice that: y = 2 * 30 = 60.
    QTest::newRow("first start: own size, pulled below the panel")
        << QVariant() << QVariant() << QSize(400, 300) << QPoint(0, 60);
    // A stored y of 10 lies above the area's top at 30, so y becomes 60 while x stays at 100.
    QTest::newRow("above the panel: twice the panel height")
        << QVariant(QPoint(100, 10)) << QVariant(QSize(400, 300)) << QSize(400, 300) << QPoint(100, 60);
    // 880 + 400 = 1280 reaches the full width of the area. The expected x is 1280 - 400 - 1 = 879,
    // so one pixel column stays free at the right.
    QTest::newRow("right edge exactly on the last pixel moves one left")
        << QVariant(QPoint(880, 100)) << QVariant(QSize(400, 300)) << QSize(400, 300) << QPoint(879, 100);
    // The area ends at 30 + 690 = 720, and 600 + 300 lies beyond it. The same rule as at the right
    // edge gives y = 720 - 300 - 1 = 419.
    QTest::newRow("bottom edge past the area")
        << QVariant(QPoint(10, 600)) << QVariant(QSize(400, 300)) << QSize(400, 300) << QPoint(10, 419);
    // The size is cut to 1280 x 720 first. The edge rule then gives x = 1280 + 1280 - 1280 - 1 =
    // 1279, one pixel left of the screen's own start, whereas y stays at 0 and does not become -1.
    QTest::newRow("larger than the second screen: clipped to it")
        << QVariant(QPoint(1280, 0)) << QVariant(QSize(2000, 1500)) << QSize(1280, 720) << QPoint(1279, 0);
    // No screen contains this point, so the window lands at the first screen's left edge, with y =
    // 60 as on a first start.
    QTest::newRow("off every screen: the first one")
        << QVariant(QPoint(-5000, -5000)) << QVariant(QSize(400, 300)) << QSize(400, 300) << QPoint(0, 60);
}

void TestWindowState::placement()
{
    QFETCH(QVariant, storedPos);
    QFETCH(QVariant, storedSize);
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    // An invalid variant is not written at all. As init() has cleared the group, initUI() then
    // finds no key.
    if (storedPos.isValid())
        theSettings.setValue("UISettings/windowPosition", storedPos);
    if (storedSize.isValid())
        theSettings.setValue("UISettings/windowSize", storedSize);
    Window w;
    theSettings.initUI(&w.window);
    QCOMPARE(w.window.size(), size);
    QCOMPARE(w.window.pos(), pos);
    QVERIFY(!w.window.isMaximized());
}

void TestWindowState::storedValuesOfTheWrongType()
{
    // None of these texts converts to the type that is expected. "yes" is the tricky one: as an
    // int it gives 0, but QVariant would turn it into true if it were read as a bool.
    theSettings.setValue("UISettings/windowPosition", QStringLiteral("left"));
    theSettings.setValue("UISettings/windowSize", QStringLiteral("big"));
    theSettings.setValue("UISettings/windowFullscreen", QStringLiteral("yes"));
    theSettings.setValue("UISettings/tabMain", QStringLiteral("RUN"));
    Window w;
    // Starting on tab 3 makes the final check meaningful: index 0 can only come from initUI() and
    // not from a tab widget left untouched.
    w.tabs->setCurrentIndex(3);
    theSettings.initUI(&w.window);
    QCOMPARE(w.window.size(), QSize(400, 300));
    QCOMPARE(w.window.pos(), QPoint(0, 60));
    QVERIFY(!w.window.isMaximized());
    QCOMPARE(w.tabs->currentIndex(), 0);
}

void TestWindowState::mainTab_data()
{
    QTest::addColumn<bool>("projectsFirst");
    QTest::addColumn<QVariant>("storedTab");
    QTest::addColumn<int>("tab");
    QTest::newRow("stored tab") << false << QVariant(2) << 2;
    // The ticked check box outranks the stored index 2.
    QTest::newRow("always start in PROJECTS") << true << QVariant(2) << 0;
    QTest::newRow("nothing stored") << false << QVariant() << 0;
}

void TestWindowState::mainTab()
{
    QFETCH(bool, projectsFirst);
    QFETCH(QVariant, storedTab);
    QFETCH(int, tab);
    if (storedTab.isValid())
        theSettings.setValue("UISettings/tabMain", storedTab);
    Window w;
    w.projectsFirst->setChecked(projectsFirst);
    // No row expects tab 4, so every row needs a real change of tab. The spy is created only
    // afterwards, otherwise it would count this change as well.
    w.tabs->setCurrentIndex(4);
    QSignalSpy changes(w.tabs, &QTabWidget::currentChanged);
    LogCapture log;
    // Going from tab 4 to the expected one would normally emit currentChanged, so a count of 0
    // below means that the signal was held back during the restore.
    theSettings.initUI(&w.window);
    QCOMPARE(w.tabs->currentIndex(), tab);
    // The pages do not react to this restore.
    QCOMPARE(changes.count(), 0);
    // init() removed this key, so the value was written by initUI(). The literal has to follow the
    // application's version number.
    QCOMPARE(theSettings.value("appVersion").toString(), QStringLiteral("6.28.3"));
    QCOMPARE(log.count(QStringLiteral("App version")), 1);
}

void TestWindowState::maximisedWindowComesBackMaximised()
{
    {
        // The inner block destroys the first window before the second one is created, so the state
        // can pass between them only through the settings.
        Window w;
        w.window.showMaximized();
        // The window system may apply the maximised state with a delay, so the test waits for the
        // window to appear before its state is saved.
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        theSettings.closingProcedure(&w.window);
    }
    QCOMPARE(theSettings.value("UISettings/windowFullscreen").toInt(), 1);
    // An ordinary size replaces the stored one, which shows that the flag alone decides about
    // maximising, whatever size stands beside it.
    theSettings.setValue("UISettings/windowSize", QSize(500, 400));
    Window again;
    theSettings.initUI(&again.window);
    QVERIFY(again.window.isMaximized());
}

void TestWindowState::closingProcedure()
{
    // Each folder gets one XML file, which closing must delete, and one text file, which it must
    // leave alone.
    for (const QDir& folder : {theSettings.closedDesktopsDir, theSettings.closedDesktopsAnalyzeDir}) {
        touch(folder.filePath("closed.xml"));
        touch(folder.filePath("notes.txt"));
    }
    // The id is asked for through this callback at closing time, and 17 must arrive as
    // lastProjectId.
    MySettings::setActiveProjectIdProvider([] { return 17; });
    Window w;
    w.window.move(150, 200);
    w.window.resize(640, 480);
    w.tabs->setCurrentIndex(3);
    theSettings.closingProcedure(&w.window);

    // Synchronised: the file itself holds the values.
    QSettings file(theSettings.iniFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value("UISettings/windowPosition").toPoint(), QPoint(150, 200));
    QCOMPARE(file.value("UISettings/windowSize").toSize(), QSize(640, 480));
    QCOMPARE(file.value("UISettings/windowFullscreen").toInt(), 0);
    QCOMPARE(file.value("UISettings/tabMain").toInt(), 3);
    QCOMPARE(file.value("UISettings/lastProjectId").toInt(), 17);
    // Only the shape is checked, since the time differs on each run: six two-digit groups, such as
    // 24-05-01 10:00:00.
    QVERIFY(QRegularExpression("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                .match(file.value("saveDate").toString())
                .hasMatch());
    for (const QDir& folder : {theSettings.closedDesktopsDir, theSettings.closedDesktopsAnalyzeDir}) {
        QVERIFY(!folder.exists("closed.xml"));
        QVERIFY(folder.exists("notes.txt"));
    }

    // Without a provider the second closing must overwrite the 17 with -1, so that no outdated
    // project id stays behind.
    MySettings::setActiveProjectIdProvider({});
    theSettings.closingProcedure(&w.window);
    QCOMPARE(theSettings.value("UISettings/lastProjectId").toInt(), -1);

    // The next start puts the window back where it was.
    Window again;
    // The stored rectangle ends at 150 + 640 = 790 and 200 + 480 = 680, well inside the first
    // screen, so none of the placement rules shifts it.
    theSettings.initUI(&again.window);
    QCOMPARE(again.window.pos(), QPoint(150, 200));
    QCOMPARE(again.window.size(), QSize(640, 480));
    QCOMPARE(again.tabs->currentIndex(), 3);
}

void TestWindowState::printerFromStoredSettings()
{
    // 420 x 594 millimetres is A2 in upright format. The landscape turn is stored separately, as
    // orientation 1.
    theSettings.setValue("Printer/PageSize", QSizeF(420, 594));
    // The stored numbers are Qt's own enum values: colour mode 0 is GrayScale and orientation 1 is
    // Landscape.
    theSettings.setValue("Printer/ColorMode", 0);
    theSettings.setValue("Printer/Orientation", 1);
    theSettings.setValue("Printer/Margins", QVariant::fromValue(QMarginsF(10, 10, 10, 10)));
    MySettings::setPrintNameProvider([] { return QStringLiteral("Audi A4 2024-05-01_10-00-00"); });
    QPrinter printer(QPrinter::HighResolution);
    theSettings.getPrinterSettings(printer);

    const QPageLayout layout = printer.pageLayout();
    QCOMPARE(layout.pageSize().id(), QPageSize::A2);
    QCOMPARE(layout.orientation(), QPageLayout::Landscape);
    QCOMPARE(layout.units(), QPageLayout::Millimeter);
    QCOMPARE(layout.margins(), QMarginsF(10, 10, 10, 10));
    QCOMPARE(layout.minimumMargins(), QMarginsF(0, 0, 0, 0));
    // In full page mode the paint area covers the whole sheet. The margins are still kept as
    // values but are not taken off it.
    QCOMPARE(layout.mode(), QPageLayout::FullPageMode);
    QCOMPARE(printer.colorMode(), QPrinter::GrayScale);
    QCOMPARE(printer.outputFormat(), QPrinter::PdfFormat);
    // The print name supplies only the base name; folder and extension are added by
    // getPrinterSettings().
    QCOMPARE(printer.outputFileName(),
             thePathSaver.getPath(Path::savePdf) + QStringLiteral("/Audi A4 2024-05-01_10-00-00.pdf"));
}

void TestWindowState::printerWithoutStoredSettings()
{
    QPrinter printer(QPrinter::HighResolution);
    // Letter is set by hand so that a page size imposed by the settings would show up in the
    // check.
    printer.setPageSize(QPageSize(QPageSize::Letter));
    theSettings.getPrinterSettings(printer);
    // No built-in page size: the printer keeps its own.
    QCOMPARE(printer.pageLayout().pageSize().id(), QPageSize::Letter);
    QCOMPARE(printer.outputFileName(), QDir::homePath() + QStringLiteral("/.zembo/saved/print.pdf"));
    // Printed the first time, the PDF is written: the proposed folder exists.
    {
        // The block ends the painter, and with it the PDF, before the file size is read.
        QPainter painter;
        // begin() fails when the output file cannot be opened, so this also proves that the folder
        // is there.
        QVERIFY(painter.begin(&printer));
        painter.drawText(100, 100, QStringLiteral("first print"));
    }
    QVERIFY(QFileInfo(printer.outputFileName()).size() > 0);

    // Numbers that are no mode or orientation do not reach the printer.
    theSettings.setValue("Printer/ColorMode", 7);
    // Both enums know only 0 and 1, so 7 and 9 must give way to GrayScale and Portrait.
    theSettings.setValue("Printer/Orientation", 9);
    QPrinter odd(QPrinter::HighResolution);
    theSettings.getPrinterSettings(odd);
    QCOMPARE(odd.colorMode(), QPrinter::GrayScale);
    QCOMPARE(odd.pageLayout().orientation(), QPageLayout::Portrait);
}

void TestWindowState::printerSettingsRoundTrip()
{
    QTemporaryDir out;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A3));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setColorMode(QPrinter::Color);
    // Four different margins, so that swapped sides would be noticed.
    printer.setPageMargins(QMarginsF(5, 6, 7, 8), QPageLayout::Millimeter);
    printer.setOutputFileName(out.filePath("never written.pdf"));
    theSettings.savePrinterSettings(printer);

    QCOMPARE(theSettings.value("Printer/Orientation").toInt(), 1);
    QCOMPARE(theSettings.value("Printer/ColorMode").toInt(), 1);
    QCOMPARE(theSettings.value("Printer/Margins").value<QMarginsF>(), QMarginsF(5, 6, 7, 8));
    // No file was written there: that folder is not remembered.
    QVERIFY(!theSettings.contains("path/savePdf"));

    // The file now exists, and with it the same call stores its folder under path/savePdf.
    touch(out.filePath("report.pdf"));
    printer.setOutputFileName(out.filePath("report.pdf"));
    theSettings.savePrinterSettings(printer);
    QCOMPARE(theSettings.value("path/savePdf").toString(), out.path());

    QPrinter next(QPrinter::HighResolution);
    theSettings.getPrinterSettings(next);
    QCOMPARE(next.pageLayout().pageSize().id(), QPageSize::A3);
    QCOMPARE(next.pageLayout().orientation(), QPageLayout::Landscape);
    QCOMPARE(next.colorMode(), QPrinter::Color);
    QCOMPARE(next.pageLayout().margins(QPageLayout::Millimeter), QMarginsF(5, 6, 7, 8));
    // Only the folder is carried over, not the name report.pdf. With no print name provider set,
    // the name is again print.pdf.
    QCOMPARE(next.outputFileName(), out.filePath("print.pdf"));
}

// The class is declared in a source file, so its generated moc code has to be included below for
// Q_OBJECT to link.
QTEST_MAIN(TestWindowState)
#include "tst_window_state.moc"
