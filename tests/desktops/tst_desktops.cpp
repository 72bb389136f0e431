// The desktop framework: file format, grid, selection, copy and paste, undo,
// locks, safe names, the tab set and the RUN desktop's refresh scheduler.

#include "KeptCopies.h"
#include "AbstractMdi.h"
#include "AbstractMdiWidget.h"
#include "Channels.h"
#include "DesktopHooks.h"
#include "DesktopTestSupport.h"
#include "FullMdiAlarm.h"
#include "HwInfo.h"
#include "LogCapture.h"
#include "MdiManager.h"
#include "MdiWidgetTypes.h"
#include "MySettings.h"
#include "NetworkFileBrowser.h"
#include "RecordingAnswerer.h"
#include "RunMdi.h"
#include "lib/DialogAnswerer.h"
#include "lib/Units.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStandardItemModel>
#include <QMouseEvent>
#include <QProcess>
#include <QTableView>
#include <QRubberBand>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QVBoxLayout>

#include <memory>

namespace {

// Deletes plain files at the top level of the folder. Subfolders and hidden files stay, as
// QDir::Files does not list them.
void clearFolder(const QDir& dir)
{
    for (const QString& f : dir.entryList(QDir::Files))
        QFile::remove(dir.filePath(f));
}

// Reads the file as UTF-8. A file that cannot be opened gives a null string, so a check that some
// text is absent would also pass for a missing file; callers check for content that must be there.
QString readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// QVERIFY in a helper leaves just the helper: the test is marked as failed, but the caller goes
// on. The file is flushed and closed when f goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Sends a mouse event through the widget's event filter, as Qt would.
void mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Qt reports the buttons still held after the event, which is none for a release.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent ev(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, mods);
    QCoreApplication::sendEvent(w, &ev);
}

// A probe widget's drag from `from` by `delta`, in widget coordinates.
void drag(QWidget* w, QPoint from, QPoint delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // A move without a button comes first, as a real pointer reaches the spot before it presses.
    // cursorZones() shows that such a move sets the resize cursor.
    mouse(w, QEvent::MouseMove, from, Qt::NoButton, mods);
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
    // The widget moves under the pointer: every position is taken globally
    // from where the press was.
    const QPoint global = w->mapToGlobal(from) + delta;
    // A move names no button of its own; the held left button is given in the button state.
    QMouseEvent move(QEvent::MouseMove, QPointF(w->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                     Qt::LeftButton, mods);
    QCoreApplication::sendEvent(w, &move);
    // The move may have shifted the widget, so the local position is computed again from the same
    // global point.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(w->mapFromGlobal(global)), QPointF(global),
                        Qt::LeftButton, Qt::NoButton, mods);
    QCoreApplication::sendEvent(w, &release);
}

// The desktop's own mouse handling (rubber band), in desktop coordinates.
void desktopMouse(AbstractMdi* mdi, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                  Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // During a move the left button counts as held, although the callers pass NoButton as the
    // button of the event.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent ev(type, QPointF(pos), QPointF(mdi->mapToGlobal(pos)), button, buttons, mods);
    // The handlers are called directly and not through sendEvent, so event filters and the
    // viewport play no part.
    if (type == QEvent::MouseButtonPress)
        mdi->mousePressEvent(&ev);
    else if (type == QEvent::MouseMove)
        mdi->mouseMoveEvent(&ev);
    else
        mdi->mouseReleaseEvent(&ev);
}

// The entries of the desktop's menu that can be chosen; the menu is closed.
QStringList enabledMenuEntries(AbstractMdi* mdi)
{
    QStringList texts;
    // The menu blocks inside slot_contextMenu. The zero timer is therefore queued first and fires
    // in the menu's own event loop.
    QTimer::singleShot(0, [&texts] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without an open menu the list stays empty, which callers must tell apart from a menu
        // that lacks an entry.
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->isEnabled())
                texts.append(action->text());
        }
        // A picture of the menu is saved on request. The number of enabled entries goes into the
        // file name, so menus with different counts do not overwrite each other.
        if (qEnvironmentVariableIsSet("ZEMBO_SHOT_DIR"))
            menu->grab().save(qEnvironmentVariable("ZEMBO_SHOT_DIR")
                              + QStringLiteral("/desktop_menu_%1.png").arg(texts.size()));
        menu->close();
    });
    mdi->slot_contextMenu(QPoint(5, 5));
    // If no menu opened, the timer is still pending and holds a reference to the local list. It
    // has to fire before this function returns.
    QCoreApplication::processEvents();
    return texts;
}

} // namespace

// Tests work on the real settings folders and on static probe state. init() empties what a test
// may leave behind, but ProbeWidget::fakeNow keeps running from test to test, so tests compare
// times relative to it. The answerer stands in for the operator in front of dialogs.
class TestDesktops : public QObject
{
    Q_OBJECT
    RecordingAnswerer answerer;

    // The manager is shown at a fixed size, so geometry and painting work as on a screen. It opens
    // no desktops by itself: tests that want the saved tab set call initAfterSettings().
    std::unique_ptr<MdiManager> manager()
    {
        auto m = std::make_unique<MdiManager>(nullptr, MdiType_run);
        m->resize(1400, 1000);
        m->show();
        return m;
    }
    // A fresh RUN desktop in its own tab set, named "t".
    RunMdi* desktop(MdiManager* m)
    {
        // The desktop becomes the current tab. A test may call this several times on one manager,
        // and the last desktop is then the one in front.
        auto* mdi = static_cast<RunMdi*>(m->newMdi(QStringLiteral("t"), QString(), false));
        m->setCurrentWidget(mdi);
        return mdi;
    }
    // The cast relies on installProbeWidgets() having registered the probe as type 0. The desktop
    // can close and delete the widget, so the returned pointer is good just as long as the widget
    // is open.
    ProbeWidget* probe(RunMdi* mdi, QRect rect, const QString& tag = QString())
    {
        auto* w = static_cast<ProbeWidget*>(mdi->addWidget(0, rect, false));
        w->tag = tag;
        return w;
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void freshHomeOpensTheDefaultDesktop();
    void loadThenSaveKeepsEveryKind_data();
    void loadThenSaveKeepsEveryKind();
    void readingRulesOfTheFile();
    void unreadableFileIsKeptAsBad();
    void failedWriteLeavesFileAndUndoAlone();
    void namesBecomeSafeFileNames_data();
    void namesBecomeSafeFileNames();
    void cursorZones_data();
    void cursorZones();
    void dragsSnapToTheGrid_data();
    void dragsSnapToTheGrid();
    void moveSavesOnceAfterReleaseClickNever();
    void clickSelectionAndLockedEditing();
    void rubberBand_data();
    void rubberBand();
    void distributeOverTheArea();
    void backgroundPictureAndWhite();
    void copyAndPasteAtTheClick();
    void undoAfterTheSecondSave();
    void contextMenuOffersOnlyBuiltKinds();
    void contextMenuKeepsItsEntriesInPlace();

    void tabOrderFromTheListThenOtherFiles();
    void plusNamesAndCloseRestoreNewestFirst();
    void saveAsImageProposesTheDesktopsName();
    void renameReplacesTheFileAfterWriting();
    void detachRestartReattach();
    void onlyTheVisibleDesktopRefreshes();
    void runEventsReachTabsAndWindows();
    void analyzeWithoutFactoryWritesNothing();
    void downloadedDesktopIsWrittenSafely();
    void loadFromServerOpensTheDownload();
    void loadFromFileCleansTheNameBeforeMakingItUnique();
    void longNamesStayDistinct();
    void desktopCommandsAreListedAndAsked();
    void badDesktopFromOutsideTouchesNothing_data();
    void badDesktopFromOutsideTouchesNothing();

    void schedulerTable_data();
    void schedulerTable();
    void schedulerResumesWhereItStopped();
    void slowWidgetsStillYieldEvery120ms();
    void widgetClosedDuringPassIsNeverTouched();
    void alarmOverlayFollowsAlarmAndOption();
};

void TestDesktops::initTestCase()
{
    theUnits.init();
    theHwInfo.setDeviceCode(DeviceCode_ZR6);
    theChannels.init();
    installProbeWidgets();
    // Every RUN kind is built now; the camera stands in here for a kind that is
    // not, whose whole setup a placeholder must keep.
    MdiWidgetTypes::registerFactory(MdiType_run, 11, nullptr);
    // From here on dialogs are answered by the recorder and no test waits for an operator.
    DialogAnswerer::install(&answerer);
}

void TestDesktops::init()
{
    // The folders of open and closed desktops, for RUN and for analysis. A leftover file would
    // turn up as an extra tab in the next test.
    for (QDir* d : {&theSettings.desktopsDir, &theSettings.closedDesktopsDir, &theSettings.desktopsAnalyzeDir,
                    &theSettings.closedDesktopsAnalyzeDir})
        clearFolder(*d);
    theSettings.remove(QStringLiteral("mdiTabList"));
    theSettings.remove(QStringLiteral("script"));
    answerer.shown.clear();
    // Dialogs are refused unless a test asks for something else.
    answerer.result = QDialog::Rejected;
    answerer.respond = nullptr;
    // Creating widgets and desktops in the test itself adds timer starts again; scheduler tests
    // clear the list once more before they measure.
    g_timerStarts.clear();
    ProbeWidget::tickLog.clear();
    QApplication::clipboard()->clear();
}

// Runs after a failed test too. The alarm hook may hold a reference to a local variable of the
// test, so it must not stay installed after an early return.
void TestDesktops::cleanup()
{
    DesktopHooks::instance()->alarmActive = nullptr;
    DesktopHooks::instance()->mainTabs = nullptr;
}

// The manager is destroyed at the end of the inner block, and the saved file is examined
// afterwards, so the checks see what the next start would read.
void TestDesktops::freshHomeOpensTheDefaultDesktop()
{
    {
        auto m = manager();
        m->initAfterSettings();
        QCOMPARE(m->count(), 1);
        QCOMPARE(m->tabText(0), QStringLiteral("desktop"));
        auto* mdi = m->mdiWidget(0);
        QVERIFY(mdi);
        // The default set holds 18 widgets; a kind that could not be created would lower the
        // count.
        QCOMPARE(mdi->widgets.size(), 18);
    }
    const QString text = readFile(theSettings.desktopsDir.filePath(QStringLiteral("desktop.xml")));
    QDomDocument doc;
    QVERIFY(doc.setContent(text));
    const QDomElement root = doc.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("widgets"));
    // The numbers and bars come back with their channels.
    const QDomElement number = root.firstChildElement(QStringLiteral("number"));
    // The first number element in document order. Its variableKey shows that the channel went
    // through loading and saving.
    QCOMPARE(number.firstChildElement(QStringLiteral("setup")).attribute(QStringLiteral("variableKey")),
             QStringLiteral("engineRollerSpeedRatio"));
    QCOMPARE(root.elementsByTagName(QStringLiteral("bar")).count(), 6);
    QCOMPARE(theSettings.value(QStringLiteral("mdiTabList")).toStringList(), QStringList{QStringLiteral("desktop")});
}

// Each row is one widget element with its full set of attributes, because the comparison also
// fails on an attribute that was added or lost.
void TestDesktops::loadThenSaveKeepsEveryKind_data()
{
    QTest::addColumn<QString>("element");
    QTest::newRow("time plot") << R"(<timePlot x="0" y="660" w="850" h="220" stayOnTop="0"><setup historyLength="30" alignTicks="1" clockTime="0" synchronizeScales="0"><left variableKey="dyno_speed" tickCount="5"/><right variableKey="engine_power" tickCount="5"/></setup></timePlot>)";
    // The left axis has no variableKey: a missing channel must stay missing and not come back as
    // an empty attribute.
    QTest::newRow("time plot, one axis") << R"(<timePlot x="10" y="20" w="300" h="250" stayOnTop="0"><setup historyLength="7" alignTicks="0" clockTime="1" synchronizeScales="1"><left tickCount="0"/><right variableKey="engine_speed" tickCount="3"/></setup></timePlot>)";
    QTest::newRow("scatter plot") << R"(<scatterPlot x="0" y="0" w="1060" h="660" stayOnTop="0"><setup leavePrevious="1" historyLength="30" alignTicks="0" drawLines="1" drawPoints="0" backgroundDataColor="#888a85" backgroundCurveLimit="7" synchronizeScales="0"><y variableKey="engine_power" tickCount="5"/><y2 tickCount="5"/><x variableKey="engine_speed" tickCount="5"/></setup></scatterPlot>)";
    QTest::newRow("preview plot") << R"(<previewPlot x="100" y="100" w="400" h="300" stayOnTop="0"><setup historyLength="9" backgroundDataColor="#dcdcdc" drawLines="1" drawPoints="1" powerCurve="1"><y tickCount="5"/><y2 variableKey="dyno_onWheelsPower" tickCount="4"/><x tickCount="6"/></setup></previewPlot>)";
    QTest::newRow("xy table") << R"(<xyTable x="400" y="300" w="430" h="340" stayOnTop="0"><setup centerFilter="20" transientFilter="300" invertY="1"><x channelKey="engine_speed"/><y channelKey="dyno_speed"/><c channelKey="engine_power"/></setup></xyTable>)";
    // The empty setup element has to be written again, as children are compared too.
    QTest::newRow("audio spectrum") << R"(<audioSpectrum x="1220" y="660" w="370" h="220" stayOnTop="0"><setup/></audioSpectrum>)";
    // The camera's factory was removed in initTestCase(), so a placeholder has to carry the
    // unknown attributes, both overlay children and the escaped ampersand.
    QTest::newRow("camera with children") << R"(<camera x="20" y="30" w="640" h="480" stayOnTop="0"><setup device="/dev/video0" fps="25"><overlay text="a &amp; b" size="12"/><overlay text="x"/></setup></camera>)";
}

void TestDesktops::loadThenSaveKeepsEveryKind()
{
    QFETCH(QString, element);
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    // The root's three attributes are spelled out because toXml() writes them and the comparison
    // covers them.
    const QString text = QStringLiteral(R"(<widgets lockedEditing="0" lockedClosing="0" standalone="0">)") + element
        + QStringLiteral("</widgets>");
    mdi->loadFromString(text);
    QCOMPARE(mdi->widgets.size(), 1);
    QString why;
    QVERIFY2(sameXml(mdi->toXml(), text, &why), qPrintable(why + "\n" + mdi->toXml()));
    // And once more from what was written.
    const QString written = mdi->toXml();
    mdi->closeAllWidgets();
    // Closed widgets are deleted later through posted events. Delivering these now keeps the old
    // widgets out of the second load.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mdi->loadFromString(written);
    QVERIFY2(sameXml(mdi->toXml(), text, &why), qPrintable(why));
}

// Loads one text full of oddities and checks what becomes of each, then what is written back.
// Positions are rounded to tens and kept within 0 to 20000, and elements of unknown kind are
// skipped without stopping the load.
void TestDesktops::readingRulesOfTheFile()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    mdi->loadFromString(QStringLiteral(
        R"(<widgets locked="1" lockedEditing="0"><!-- note -->text<Number x="0" y="0"/><dial/>)"
        R"(<camera x="1225" y="-20" w="50000" h="-4"/><camera x="99999" y="3" w="60" h="70"/>)"
        R"(<bar x="abc" y="10" w="80" h="90"/><previewPlot x="0" y="0" w="10" h="10"/></widgets>)"));
    // The single attribute locked sets both locks, even though lockedEditing says 0 beside it.
    QVERIFY(mdi->lockedEditing);
    QVERIFY(mdi->lockedClosing);
    // Number with a capital letter, dial, the comment and the loose text make no widgets. Left are
    // two cameras, the bar and the preview plot.
    QCOMPARE(mdi->widgets.size(), 4);
    // 1225 lies halfway and is rounded up to 1230; -20 is raised to 0.
    QCOMPARE(mdi->widgets[0]->subWindow->pos(), QPoint(1230, 0));
    // A negative size keeps the default size; nothing lies beyond 20000 px.
    QVERIFY(mdi->widgets[0]->subWindow->width() < 20000);
    QCOMPARE(mdi->widgets[1]->subWindow->pos().x(), 20000);
    // A position that is no number is read as 0.
    QCOMPARE(mdi->widgets[2]->subWindow->pos(), QPoint(0, 10));
    const QString saved = mdi->toXml();
    QVERIFY(saved.contains(QStringLiteral("lockedEditing=\"1\"")));
    QVERIFY(saved.contains(QStringLiteral("lockedClosing=\"1\"")));
    // Saving writes the two separate locks and no longer the single attribute they came from.
    QVERIFY(!saved.contains(QStringLiteral("locked=")));
    QVERIFY(!saved.contains(QStringLiteral("Number")));

    // A scrolled desktop saves content coordinates.
    auto* scrolled = desktop(m.get());
    scrolled->loadFromString(QStringLiteral(R"(<widgets><camera x="3000" y="0" w="100" h="100"/></widgets>)"));
    // Lets the scroll bar take its range from the widget at 3000; before that, setValue(200) could
    // be cut to a smaller maximum.
    QTest::qWait(0);
    scrolled->horizontalScrollBar()->setValue(200);
    QCOMPARE(scrolled->horizontalScrollBar()->value(), 200);
    // Scrolling by 200 moves the sub-window to 2800 in the viewport. Saving adds the scroll offset
    // again: 2800 + 200 = 3000.
    QCOMPARE(scrolled->widgets[0]->subWindow->x(), 2800);
    QVERIFY(scrolled->toXml().contains(QStringLiteral("x=\"3000\"")));

    // Text that is not XML and an empty text load nothing.
    auto* empty = desktop(m.get());
    empty->loadFromString(QStringLiteral("not xml"));
    empty->loadFromString(QString());
    QCOMPARE(empty->widgets.size(), 0);
}

// A desktop file cut off in the middle of an element is put into the folder before the start. The
// tab must still open under its name, the broken bytes must survive in a copy, and the operator
// must be told once where they are.
void TestDesktops::unreadableFileIsKeptAsBad()
{
    const QByteArray broken = "<widgets><timePlot x=\"1\"";
    writeFile(theSettings.desktopsDir.filePath(QStringLiteral("mine.xml")), broken);
    {
        auto m = manager();
        m->initAfterSettings();
        QCOMPARE(m->count(), 1);
        QCOMPARE(m->tabText(0), QStringLiteral("mine"));
    }
    // The only copy survives the save that naming the desktop does at once.
    const QString kept = keptCopy(theSettings.desktopsDir.filePath(QStringLiteral("mine.xml")));
    QCOMPARE(readFile(kept).toUtf8(), broken);
    QDomDocument doc;
    // The original path holds a well-formed desktop again.
    QVERIFY(doc.setContent(readFile(theSettings.desktopsDir.filePath(QStringLiteral("mine.xml")))));
    int errors = 0;
    // Counts the dialogs that name the copy: none would leave the operator unaware of it, and two
    // would be one message too many.
    for (const auto& s : answerer.shown)
        errors += s.text.contains(QFileInfo(kept).fileName()) ? 1 : 0;
    QCOMPARE(errors, 1);
}

void TestDesktops::failedWriteLeavesFileAndUndoAlone()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    probe(mdi, QRect(0, 0, 100, 100));
    mdi->slot_saveToFile(true);
    QCOMPARE(mdi->undoList.size(), 1);
    const QString good = readFile(mdi->desktopFile->fileName());
    LogCapture log;
    const QString path = mdi->desktopFile->fileName();
    // Writing into a folder that does not exist fails whatever rights the user has.
    mdi->desktopFile->setFileName(QStringLiteral("/nonexistent-folder/t.xml"));
    mdi->slot_saveToFile(true);
    QCOMPARE(log.count(QStringLiteral("Error writing mdi.xml file")), 1);
    // A failed save adds no undo step, so the undo list matches what is on disk.
    QCOMPARE(mdi->undoList.size(), 1);
    QCOMPARE(readFile(path), good);
    // The real path is put back before the manager and its desktop go.
    mdi->desktopFile->setFileName(path);
}

// A leading dot and characters unfit for file names become underscores, while later dots stay. In
// the first row the first dot and the slash are replaced and the second dot is kept.
void TestDesktops::namesBecomeSafeFileNames_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("expected");
    QTest::newRow("parent folder") << "../x" << "_._x";
    QTest::newRow("slash") << "a/b" << "a_b";
    QTest::newRow("dot dot") << ".." << "_.";
    // A desktop without a name gets the default one.
    QTest::newRow("empty") << "" << "desktop";
    QTest::newRow("control characters") << QStringLiteral("a\nb\tc\x7f") << "a_b_c_";
    QTest::newRow("special characters") << R"(a:b*c?d"e<f>g|h\i)" << "a_b_c_d_e_f_g_h_i";
    QTest::newRow("300 bytes") << QString(300, QLatin1Char('n')) << QString(200, QLatin1Char('n'));
    // The limit of 200 counts bytes in UTF-8. The character takes two bytes, so 150 of them are
    // 300 bytes and 100 remain.
    QTest::newRow("multi-byte characters are kept whole") << QString(150, QChar(0x00e9)) << QString(100, QChar(0x00e9));
}

void TestDesktops::namesBecomeSafeFileNames()
{
    QFETCH(QString, requested);
    QFETCH(QString, expected);
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    // Setting the name writes the file under the new name at once, which is why its existence can
    // be checked without a save.
    mdi->setName(requested);
    QCOMPARE(mdi->name, expected);
    const QString file = theSettings.desktopsDir.absoluteFilePath(expected + QStringLiteral(".xml"));
    QCOMPARE(QFileInfo(mdi->desktopFile->fileName()).absoluteFilePath(), file);
    QVERIFY(QFile::exists(file));
    // Guards the table itself: an expected name above the limit would be a mistake in the data.
    QVERIFY(expected.toUtf8().size() <= 200);
}

// The widget is 100 by 80 pixels, so its last pixel is (99, 79). The zone takes in coordinate 6 at
// the left and top, and starts at 94 on the right.
void TestDesktops::cursorZones_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("cursor"); // -1: unset
    // Pixels 0 to 6 belong to the corner; the next row shows that 7 is already inside.
    QTest::newRow("6,6 top-left") << QPoint(6, 6) << int(Qt::SizeFDiagCursor);
    QTest::newRow("7,7 inside") << QPoint(7, 7) << -1;
    QTest::newRow("bottom-right pixel") << QPoint(99, 79) << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-left pixel") << QPoint(0, 79) << int(Qt::SizeBDiagCursor);
    QTest::newRow("top-right") << QPoint(99, 0) << int(Qt::SizeBDiagCursor);
    QTest::newRow("top edge") << QPoint(50, 3) << int(Qt::SizeVerCursor);
    // 94 to 99 are six pixels, one fewer than on the left side.
    QTest::newRow("right edge, 6 px zone") << QPoint(94, 40) << int(Qt::SizeHorCursor);
    QTest::newRow("7 px from the right") << QPoint(93, 40) << -1;
}

void TestDesktops::cursorZones()
{
    QFETCH(QPoint, at);
    QFETCH(int, cursor);
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    ProbeWidget* w = probe(mdi, QRect(100, 100, 100, 80));
    // The points in the table hold for exactly this size.
    QCOMPARE(w->size(), QSize(100, 80));
    mouse(w, QEvent::MouseMove, at, Qt::NoButton);
    // A widget without a cursor of its own reports its parent's from cursor(), so the attribute is
    // asked instead of the shape.
    if (cursor < 0)
        QVERIFY(!w->testAttribute(Qt::WA_SetCursor));
    else
        QCOMPARE(int(w->cursor().shape()), cursor);
}

// The widget starts at (100, 100). 113 and 114 are rounded down to 110 and 115 up to 120. In the
// last row x would be -400 and stops at 0, while 104 goes back to 100.
void TestDesktops::dragsSnapToTheGrid_data()
{
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("13 right") << QPoint(13, 0) << QPoint(110, 100);
    QTest::newRow("14 right") << QPoint(14, 0) << QPoint(110, 100);
    QTest::newRow("15 right") << QPoint(15, 0) << QPoint(120, 100);
    QTest::newRow("far left stops at 0") << QPoint(-500, 4) << QPoint(0, 100);
}

void TestDesktops::dragsSnapToTheGrid()
{
    QFETCH(QPoint, delta);
    QFETCH(QPoint, expected);
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    ProbeWidget* w = probe(mdi, QRect(100, 100, 100, 80));
    // The press at (40, 40) is away from the borders, so the drag moves the widget and does not
    // resize it.
    drag(w, QPoint(40, 40), delta);
    QCOMPARE(w->subWindow->pos(), expected);
}

void TestDesktops::moveSavesOnceAfterReleaseClickNever()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    ProbeWidget* w = probe(mdi, QRect(100, 100, 100, 80));
    // Adding the probe may have scheduled a save. Stopping the timer makes isActive() speak for
    // the drags alone.
    mdi->saveTimer->stop();
    // A press and release on the same spot is a click and must not cause a save.
    drag(w, QPoint(40, 40), QPoint(0, 0));
    QVERIFY(!mdi->saveTimer->isActive());
    drag(w, QPoint(40, 40), QPoint(30, 20));
    QVERIFY(mdi->saveTimer->isActive());
    QCOMPARE(mdi->saveTimer->interval(), 500);
    QVERIFY(mdi->saveTimer->isSingleShot());
    // Taken before the timer can fire, because no events are processed up to here.
    const int undo = int(mdi->undoList.size());
    // The save timer is a real one, unlike the scheduler's recorded starts, so the event loop has
    // to run until it fires.
    QTRY_VERIFY_WITH_TIMEOUT(!mdi->saveTimer->isActive(), 5000);
    // The whole drag gives a single undo step.
    QCOMPARE(mdi->undoList.size(), undo + 1);
    QVERIFY(readFile(mdi->desktopFile->fileName()).contains(QStringLiteral("x=\"130\"")));

    // A resize from the bottom-right corner by (23, 16) snaps the corner.
    drag(w, QPoint(99, 79), QPoint(23, 16));
    // The corner pixel starts at (229, 199) and the drag takes it to (252, 215), which is rounded
    // to (250, 220). The rectangle is written by its two corner pixels, both belonging to it.
    QCOMPARE(w->subWindow->geometry(), QRect(QPoint(130, 120), QPoint(250, 220)));
    // Below the minimum width the extent stays.
    drag(w, QPoint(0, 40), QPoint(200, 0));
    // Pulling the left edge 200 to the right would move it past the right edge, so the whole step
    // is ignored.
    QCOMPARE(w->subWindow->geometry(), QRect(QPoint(130, 120), QPoint(250, 220)));
}

void TestDesktops::clickSelectionAndLockedEditing()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    ProbeWidget* a = probe(mdi, QRect(0, 0, 100, 100));
    ProbeWidget* b = probe(mdi, QRect(200, 0, 100, 100));
    // A drag by nothing is a click. It selects the clicked widget and deselects the other.
    drag(a, QPoint(50, 50), QPoint());
    QVERIFY(a->selected && !b->selected);
    drag(b, QPoint(50, 50), QPoint());
    QVERIFY(!a->selected && b->selected);
    // A click on the one selected widget deselects it.
    drag(b, QPoint(50, 50), QPoint());
    QVERIFY(!a->selected && !b->selected);
    // With Ctrl the click adds to the selection.
    drag(a, QPoint(50, 50), QPoint(), Qt::ControlModifier);
    drag(b, QPoint(50, 50), QPoint(), Qt::ControlModifier);
    QVERIFY(a->selected && b->selected);
    // Moving one of the selection moves all of it.
    drag(a, QPoint(50, 50), QPoint(21, 0));
    // 21 is rounded to 20 for the dragged widget, and the other one is shifted by the same 20.
    QCOMPARE(a->subWindow->pos(), QPoint(20, 0));
    QCOMPARE(b->subWindow->pos(), QPoint(220, 0));

    mdi->setLockedEditing(true);
    // The same kind of drag as before, now without effect because editing is locked.
    drag(a, QPoint(50, 50), QPoint(40, 0));
    QCOMPARE(a->subWindow->pos(), QPoint(20, 0));
    a->selected = b->selected = false;
    drag(a, QPoint(50, 50), QPoint());
    // Selecting is still allowed on a locked desktop, so copying stays possible.
    QVERIFY(a->selected);
    answerer.shown.clear();
    // Closing is refused with a message, and the widget stays.
    a->slot_closeMdiWidget();
    QCOMPARE(mdi->widgets.size(), 2);
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown[0].text, QStringLiteral("Desktop locked"));
    // Closing the selection is a separate way to remove widgets and must respect the lock too.
    mdi->slot_closeSelectedWidgets();
    QCOMPARE(mdi->widgets.size(), 2);
}

// The direction of the drag decides: to the right, a widget must lie wholly inside the band; to
// the left, it is enough that the band touches it. Shift keeps the earlier selection and adds to
// it, Ctrl toggles.
void TestDesktops::rubberBand_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("before"); // selected before: "a", "b", "c" letters
    QTest::addColumn<QString>("after");
    // a: 0..99, b: 150..249, c: 300..399 (x); all y 0..99.
    QTest::newRow("right drag, inside only") << QPoint(-1, -1) << QPoint(260, 120) << 0 << "" << "ab";
    // The band covers x from 50 to 260: it cuts through a and holds b, and both count.
    QTest::newRow("left drag, touching") << QPoint(260, 120) << QPoint(50, -1) << 0 << "" << "ab";
    // The same band drawn the other way: a is merely touched and drops out.
    QTest::newRow("right drag touching selects none") << QPoint(50, -1) << QPoint(260, 120) << 0 << "" << "b";
    // From 14 to 10 are five pixels. So narrow a band counts as a click that slipped and leaves
    // the selection as it was.
    QTest::newRow("5 px wide changes nothing") << QPoint(14, 10) << QPoint(10, 200) << int(Qt::ShiftModifier) << "c"
                                                << "c";
    QTest::newRow("shift adds") << QPoint(140, 0) << QPoint(260, 120) << int(Qt::ShiftModifier) << "c" << "bc";
    // a was off and goes on, b was on and goes off, c lies outside and keeps its state.
    QTest::newRow("ctrl toggles passing ones") << QPoint(-1, -1) << QPoint(260, 120) << int(Qt::ControlModifier)
                                               << "bc" << "ac";
}

void TestDesktops::rubberBand()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(int, modifiers);
    QFETCH(QString, before);
    QFETCH(QString, after);
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    QList<ProbeWidget*> ws = {probe(mdi, QRect(0, 0, 100, 100)), probe(mdi, QRect(150, 0, 100, 100)),
                              probe(mdi, QRect(300, 0, 100, 100))};
    // The letter's place in the alphabet is the index of the widget, so "bc" selects the second
    // and the third.
    for (int i = 0; i < 3; ++i)
        ws[i]->selected = before.contains(QChar('a' + i));
    const auto mods = Qt::KeyboardModifiers(modifiers);
    // The origin is taken as it is; the band starts at the press.
    desktopMouse(mdi, QEvent::MouseButtonPress, from + QPoint(0, 0), Qt::LeftButton, mods);
    desktopMouse(mdi, QEvent::MouseMove, to, Qt::NoButton, mods);
    desktopMouse(mdi, QEvent::MouseButtonRelease, to, Qt::LeftButton, mods);
    QString got;
    for (int i = 0; i < 3; ++i)
        if (ws[i]->selected)
            got += QChar('a' + i);
    // Widgets are collected in index order, so the expected letters in the table must be sorted.
    QCOMPARE(got, after);
    // The band has to vanish with the release.
    QVERIFY(!mdi->rubberBand->isVisible());
}

// The selected widgets share the rectangle around them in equal steps, in the order of their left
// edges or tops and not in the order they were created.
void TestDesktops::distributeOverTheArea()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    ProbeWidget* a = probe(mdi, QRect(0, 0, 50, 40));
    ProbeWidget* b = probe(mdi, QRect(250, 30, 50, 40));
    ProbeWidget* c = probe(mdi, QRect(100, 10, 50, 40));
    // The area 0..299.
    b->subWindow->setGeometry(QRect(250, 30, 50, 40));
    for (ProbeWidget* w : {a, b, c})
        w->selected = true;
    // Clears the save that the setup may have scheduled, so the check below speaks for the
    // command.
    mdi->saveTimer->stop();
    mdi->slot_distributeHorizontally();
    // The area is 300 wide, which gives each of the three 100. The height runs from 0 to the
    // lowest edge, 69, rounded to 70.
    QCOMPARE(a->subWindow->geometry(), QRect(QPoint(0, 0), QPoint(100, 70)));
    // c stands at 100 and b at 250, so c comes second although it was created last.
    QCOMPARE(c->subWindow->geometry(), QRect(QPoint(100, 0), QPoint(200, 70)));
    // Neighbours share the corner coordinate, here 200, because the rectangles are given by corner
    // pixels.
    QCOMPARE(b->subWindow->geometry(), QRect(QPoint(200, 0), QPoint(300, 70)));
    QVERIFY(mdi->saveTimer->isActive());

    // Nothing selected: no geometry changes, a save is still scheduled.
    for (ProbeWidget* w : {a, b, c})
        w->selected = false;
    mdi->saveTimer->stop();
    mdi->slot_distributeVertically();
    QCOMPARE(b->subWindow->geometry(), QRect(QPoint(200, 0), QPoint(300, 70)));
    QVERIFY(mdi->saveTimer->isActive());

    // Down the area 0..299 in the order of their tops.
    a->subWindow->setGeometry(QRect(0, 250, 50, 50));
    b->subWindow->setGeometry(QRect(20, 0, 50, 40));
    c->subWindow->setGeometry(QRect(10, 120, 50, 40));
    for (ProbeWidget* w : {a, b, c})
        w->selected = true;
    mdi->slot_distributeVertically();
    // The tops are 0 for b, 120 for c and 250 for a, which gives the order b, c, a. The common
    // width reaches from 0 to 69 and is rounded to 70.
    QCOMPARE(b->subWindow->geometry(), QRect(QPoint(0, 0), QPoint(70, 100)));
    QCOMPARE(c->subWindow->geometry(), QRect(QPoint(0, 100), QPoint(70, 200)));
    QCOMPARE(a->subWindow->geometry(), QRect(QPoint(0, 200), QPoint(70, 300)));

    // A widget wider than the step pushes the next ones.
    a->setMinimumWidth(180);
    a->subWindow->setGeometry(QRect(0, 0, 180, 40));
    b->subWindow->setGeometry(QRect(250, 30, 50, 40));
    c->subWindow->setGeometry(QRect(100, 10, 50, 40));
    mdi->slot_distributeHorizontally();
    // a may not shrink below 180, so c cannot start at 100 as before. It begins where a ends, at
    // 179 or beyond.
    QVERIFY(c->subWindow->x() >= 179);
}

// The picture is drawn at its own size in the top left corner, neither stretched nor repeated, and
// the rest of the desktop is white.
void TestDesktops::backgroundPictureAndWhite()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    QPixmap picture(60, 40);
    picture.fill(Qt::red);
    mdi->backgroundPixmap = picture;
    // The probe lies at 300, outside the sampled points, so it does not cover what is checked.
    probe(mdi, QRect(300, 300, 100, 80));
    QTest::qWait(20);
    const QImage shown = mdi->viewport()->grab().toImage();
    QCOMPARE(shown.pixelColor(5, 5), QColor(Qt::red));
    // The last pixel of a 60 by 40 picture.
    QCOMPARE(shown.pixelColor(59, 39), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(61, 5), QColor(Qt::white));
    QCOMPARE(shown.pixelColor(200, 200), QColor(Qt::white));
}

// Pasted widgets keep their places relative to one another, and the top left corner of the group
// goes to the click. A probe's tag goes out through writeToDomElement and comes back through
// parseDomElement.
void TestDesktops::copyAndPasteAtTheClick()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    ProbeWidget* a = probe(mdi, QRect(100, 200, 60, 50), QStringLiteral("A"));
    ProbeWidget* b = probe(mdi, QRect(300, 230, 60, 50), QStringLiteral("B"));
    a->selected = b->selected = true;
    mdi->slot_copyWidgets();
    const QString clip = QApplication::clipboard()->text();
    QVERIFY(clip.startsWith(QStringLiteral("<widgets>\n")));
    QVERIFY(clip.endsWith(QStringLiteral("</widgets>")));

    auto* target = desktop(m.get());
    // Through the desktop's menu: the paste entry is offered and chosen.
    chooseFromNextMenu(QStringLiteral("Paste widgets"));
    // The menu blocks until it closes, so the choice has to be prepared before this call.
    target->slot_contextMenu(QPoint(50, 40));
    QCOMPARE(target->widgets.size(), 2);
    auto* pa = static_cast<ProbeWidget*>(target->widgets[0]);
    auto* pb = static_cast<ProbeWidget*>(target->widgets[1]);
    QCOMPARE(pa->tag, QStringLiteral("A"));
    QCOMPARE(pa->subWindow->pos(), QPoint(50, 40));
    // b was 200 right of and 30 below a: 50 + 200 = 250 and 40 + 30 = 70.
    QCOMPARE(pb->subWindow->pos(), QPoint(250, 70));

    // One widget's copy; a clipboard of the other kind offers no paste.
    a->slot_copyWidgetToClipboard();
    QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("widgetType=\"0\"")));
    // A widget of the other desktop type: well-formed, but nothing this desktop can take.
    QApplication::clipboard()->setText(QStringLiteral("<widgets><widget mdiType=\"1\" widgetType=\"0\"/></widgets>"));
    const QStringList offered = enabledMenuEntries(target);
    // Shows that a menu did open; otherwise the next check would pass on an empty list.
    QVERIFY(!offered.isEmpty());
    QVERIFY(!offered.contains(QStringLiteral("Paste widgets")));
}

void TestDesktops::undoAfterTheSecondSave()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    // Starts from a known state, whatever creating the desktop has put on the list.
    mdi->undoList.clear();
    ProbeWidget* a = probe(mdi, QRect(0, 0, 60, 60), QStringLiteral("A"));
    mdi->slot_saveToFile(true);
    QCOMPARE(mdi->undoList.size(), 1);
    // The first saved state has the widget at 0, the second at 200.
    a->subWindow->move(200, 0);
    mdi->slot_saveToFile(true);
    // The newest entry is the state now on screen, so it takes a second one to have something to
    // go back to.
    QCOMPARE(mdi->undoList.size(), 2);
    chooseFromNextMenu(QStringLiteral("Undo"));
    mdi->slot_contextMenu(QPoint(300, 300));
    // Undo loads the desktop anew, and the replaced widget is deleted through a posted event. The
    // pointer a must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(mdi->widgets.size(), 1);
    QCOMPARE(mdi->widgets[0]->subWindow->pos(), QPoint(0, 0));
    // Both entries are used up: the state that was left and the one that was restored.
    QCOMPARE(mdi->undoList.size(), 0);
    // The restored state still has to reach the file, so a save is scheduled.
    QVERIFY(mdi->saveTimer->isActive());
}

// The menu lists the kinds that have a factory. Besides that, a setting can remove an entry and
// the editing lock removes the whole menu.
void TestDesktops::contextMenuOffersOnlyBuiltKinds()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    // Opens the menu once and returns the texts of its entries, whether they can be chosen or not.
    auto entries = [&]() {
        QStringList texts;
        chooseFromNextMenu(QString(), &texts);
        mdi->slot_contextMenu(QPoint(5, 5));
        // No menu opened: the chooser must not wait for the next one.
        QCoreApplication::processEvents();
        return texts;
    };
    QStringList texts = entries();
    QVERIFY(texts.contains(QStringLiteral("New time plot")));
    QVERIFY(texts.contains(QStringLiteral("New preview plot")));
    QVERIFY(texts.contains(QStringLiteral("New xy table")));
    // initTestCase() took the camera's factory away.
    QVERIFY(!texts.contains(QStringLiteral("New camera")));
    // With this value of the setting the preview plot is no longer offered, while the scatter plot
    // still is. init() removes the setting again before the next test.
    theSettings.setValue(QStringLiteral("script"), QStringLiteral("vimbastrel1"));
    texts = entries();
    QVERIFY(!texts.contains(QStringLiteral("New preview plot")));
    QVERIFY(texts.contains(QStringLiteral("New scatter plot")));
    mdi->setLockedEditing(true);
    // The processEvents() call in the lambda matters here: without a menu the prepared chooser
    // would otherwise wait and act on a later one.
    QVERIFY(entries().isEmpty());
}

void TestDesktops::contextMenuKeepsItsEntriesInPlace()
{
    // An operator who learnt where "New time plot" is must find it there
    // whether or not there is something to undo or paste.
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    // Nothing to undo and nothing to paste: the first of the two states that are compared.
    mdi->undoList.clear();
    QApplication::clipboard()->clear();
    auto entries = [&]() {
        QStringList texts;
        chooseFromNextMenu(QString(), &texts);
        mdi->slot_contextMenu(QPoint(5, 5));
        QCoreApplication::processEvents();
        return texts;
    };
    const QStringList nothingToUndo = entries();
    QVERIFY(nothingToUndo.contains(QStringLiteral("New time plot")));

    ProbeWidget* a = probe(mdi, QRect(0, 0, 60, 60), QStringLiteral("A"));
    // Two saves with a move in between, since Undo needs an earlier state than the current one.
    mdi->slot_saveToFile(true);
    a->subWindow->move(200, 0);
    mdi->slot_saveToFile(true);
    a->selected = true;
    mdi->slot_copyWidgets();
    const QStringList undoAndPaste = entries();
    // Compares the complete lists including their order. Entries that cannot act are in them as
    // well, so they have to be disabled rather than left out.
    QCOMPARE(undoAndPaste, nothingToUndo);

    // Undo and paste are offered exactly when they can act.
    QStringList offered = enabledMenuEntries(mdi);
    QVERIFY(offered.contains(QStringLiteral("Undo")));
    QVERIFY(offered.contains(QStringLiteral("Paste widgets")));
    mdi->undoList.clear();
    QApplication::clipboard()->clear();
    offered = enabledMenuEntries(mdi);
    QVERIFY(!offered.contains(QStringLiteral("Undo")));
    QVERIFY(!offered.contains(QStringLiteral("Paste widgets")));
    // A kind that can be created stays enabled when Undo and paste are not.
    QVERIFY(offered.contains(QStringLiteral("New time plot")));
}

void TestDesktops::tabOrderFromTheListThenOtherFiles()
{
    for (const char* n : {"a", "b", "c"})
        writeFile(theSettings.desktopsDir.filePath(QString::fromLatin1(n) + QStringLiteral(".xml")),
                  "<widgets standalone=\"0\"/>");
    // The name gone has no file and is skipped. c has a file but is not in the list, so it comes
    // after the listed ones.
    theSettings.setValue(QStringLiteral("mdiTabList"), QStringList{QStringLiteral("b"), QStringLiteral("gone"),
                                                                   QStringLiteral("a")});
    auto m = manager();
    m->initAfterSettings();
    QCOMPARE(m->existingDesktopNames(), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
}

// Follows names through closing and restoring. Names need to be unique among the open desktops
// and, separately, among the closed ones, so a name can be used again once its desktop is closed.
void TestDesktops::plusNamesAndCloseRestoreNewestFirst()
{
    auto m = manager();
    m->initAfterSettings();
    m->slot_newTabRequested();
    m->slot_newTabRequested();
    // A new desktop takes the next free number after the plain name.
    QCOMPARE(m->existingDesktopNames(),
             (QStringList{QStringLiteral("desktop"), QStringLiteral("desktop 1"), QStringLiteral("desktop 2")}));
    QCOMPARE(m->currentIndex(), 2);

    // Close "dyno", name another one "dyno" and close it too.
    m->renameDesktop(1, QStringLiteral("dyno"));
    // One widget marks the first of the two desktops called dyno, so that they can be told apart
    // when they come back.
    m->mdiWidget(1)->loadFromString(QStringLiteral("<widgets><camera x=\"10\" y=\"10\" w=\"50\" h=\"50\"/></widgets>"));
    m->slot_tabCloseRequested(1);
    m->slot_newTabRequested();
    // Closing tab 1 moved desktop 2 to index 1, so the new tab is at index 2. The name is free
    // again, because the first dyno is among the closed ones.
    m->renameDesktop(2, QStringLiteral("dyno"));
    QCOMPARE(m->tabText(2), QStringLiteral("dyno"));
    m->slot_tabCloseRequested(2);
    // The second one meets a dyno in the folder of closed desktops and is numbered there, so the
    // first file is not overwritten.
    QCOMPARE(m->closedDesktopNames, (QStringList{QStringLiteral("dyno"), QStringLiteral("dyno 1")}));
    QVERIFY(QFile::exists(theSettings.closedDesktopsDir.filePath(QStringLiteral("dyno.xml"))));
    QVERIFY(QFile::exists(theSettings.closedDesktopsDir.filePath(QStringLiteral("dyno 1.xml"))));
    // Closing moves the file away, so the desktop does not come back at the next start.
    QVERIFY(!QFile::exists(theSettings.desktopsDir.filePath(QStringLiteral("dyno.xml"))));

    // The newest comes back first: the empty one.
    m->restoreClosedDesktop();
    QCOMPARE(m->tabText(m->count() - 1), QStringLiteral("dyno 1"));
    QCOMPARE(m->mdiWidget(m->count() - 1)->widgets.size(), 0);
    m->restoreClosedDesktop();
    QCOMPARE(m->tabText(m->count() - 1), QStringLiteral("dyno"));
    QCOMPARE(m->mdiWidget(m->count() - 1)->widgets.size(), 1);
    // Restoring takes the files out of the folder again.
    QVERIFY(theSettings.closedDesktopsDir.entryList(QDir::Files).isEmpty());

    // A locked desktop stays.
    m->mdiWidget(0)->setLockedClosing(true);
    answerer.shown.clear();
    // The closing lock leaves the tab where it is and shows a message.
    m->slot_tabCloseRequested(0);
    QCOMPARE(m->tabText(0), QStringLiteral("desktop"));
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown[0].text, QStringLiteral("Desktop locked"));
}

void TestDesktops::saveAsImageProposesTheDesktopsName()
{
    // "Save as image" of a tab's menu proposes the desktop's name with one
    // extension ("desktop.png.png" before).
    auto m = manager();
    m->initAfterSettings();
    // Queued before the menu opens, since slot_tabContextMenu does not return until the menu is
    // closed.
    QTimer::singleShot(0, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A failure here leaves just the lambda. The check on the number of dialogs below would
        // fail as well.
        QVERIFY(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == QLatin1String("Save as image"))
                menu->setActiveAction(action);
        }
        // Return triggers the entry made active above, as an operator at the keyboard would do it.
        QTest::keyClick(menu, Qt::Key_Return);
    });
    m->slot_tabContextMenu(m->tabBar()->tabRect(0).center());
    // The answerer's default is to refuse, so the proposal is recorded and no picture is written.
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Save image"));
    QCOMPARE(answerer.shown.first().proposed.size(), 1);
    QCOMPARE(QFileInfo(answerer.shown.first().proposed.first()).fileName(), QStringLiteral("desktop.png"));
}

void TestDesktops::renameReplacesTheFileAfterWriting()
{
    auto m = manager();
    m->initAfterSettings();
    m->slot_newTabRequested();
    // The slash is not allowed in a file name and becomes an underscore.
    m->renameDesktop(0, QStringLiteral("My/Desk"));
    QCOMPARE(m->tabText(0), QStringLiteral("My_Desk"));
    QVERIFY(QFile::exists(theSettings.desktopsDir.filePath(QStringLiteral("My_Desk.xml"))));
    // The old file goes once the new one is written, so a rename does not leave a second desktop
    // behind.
    QVERIFY(!QFile::exists(theSettings.desktopsDir.filePath(QStringLiteral("desktop.xml"))));
    m->renameDesktop(1, QStringLiteral("My_Desk"));
    // The name is taken by the first tab, so a number is added.
    QCOMPARE(m->tabText(1), QStringLiteral("My_Desk 1"));
    m->renameDesktop(1, QStringLiteral("../../etc/passwd"));
    // The same rules as for any name: the leading dot and the slashes are replaced and the other
    // dots stay, so the file lands in the desktops folder itself.
    QCOMPARE(m->tabText(1), QStringLiteral("_._.._etc_passwd"));
    QVERIFY(QFile::exists(theSettings.desktopsDir.filePath(QStringLiteral("_._.._etc_passwd.xml"))));
    // Two desktops and two files: none of the renames left an old file.
    QCOMPARE(theSettings.desktopsDir.entryList(QDir::Files).size(), 2);
}

// A detached desktop must come back as a window after a restart, with its size, and return to the
// tabs when that window is closed. The two managers stand for the two program runs.
void TestDesktops::detachRestartReattach()
{
    {
        auto m = manager();
        m->initAfterSettings();
        m->slot_newTabRequested();
        m->detachDesktop(1);
        QCOMPARE(m->count(), 1);
        QCOMPARE(m->detachedDesktops.size(), 1);
        // A detached desktop still counts among the existing ones, so its name stays taken.
        QCOMPARE(m->existingDesktopNames(), (QStringList{QStringLiteral("desktop"), QStringLiteral("desktop 1")}));
        auto* window = m->detachedDesktops[0]->window();
        window->move(40, 50);
        window->resize(500, 400);
        // Tells the manager that the program is closing, so the desktop is saved as detached and
        // is not put back into a tab.
        m->mainUiCloseClicked();
    }
    QVERIFY(readFile(theSettings.desktopsDir.filePath(QStringLiteral("desktop 1.xml"))).contains(QStringLiteral("standalone=\"1\"")));
    auto m = manager();
    m->initAfterSettings();
    QCOMPARE(m->count(), 1);
    QCOMPARE(m->detachedDesktops.size(), 1);
    AbstractMdi* detached = m->detachedDesktops[0];
    // The size set before the restart. The position is not checked.
    QCOMPARE(detached->window()->size(), QSize(500, 400));
    auto* dialog = qobject_cast<QDialog*>(detached->window());
    QVERIFY(dialog);
    // Closing the window is a rejected dialog, and it brings the desktop back as a tab.
    dialog->reject();
    QCOMPARE(m->detachedDesktops.size(), 0);
    QCOMPARE(m->tabText(1), QStringLiteral("desktop 1"));
    // Written at once, so the next start opens it as a tab.
    QVERIFY(readFile(theSettings.desktopsDir.filePath(QStringLiteral("desktop 1.xml"))).contains(QStringLiteral("standalone=\"0\"")));
}

// A desktop is refreshed when its own tab is current and the page around it is shown. Both
// conditions are switched in turn, and the probes' tick counts show which desktop ran.
void TestDesktops::onlyTheVisibleDesktopRefreshes()
{
    QTabWidget mainTabs;
    for (int i = 0; i < 2; ++i)
        mainTabs.addTab(new QWidget, QString::number(i));
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // Owned by the page, and the page by mainTabs, which deletes them at the end of the test.
    auto* m = new MdiManager(page, MdiType_run);
    layout->addWidget(m);
    mainTabs.addTab(page, QStringLiteral("RUN"));
    mainTabs.setCurrentIndex(0);
    mainTabs.show();
    m->initAfterSettings();
    m->slot_newTabRequested();
    auto* first = static_cast<RunMdi*>(m->mdiWidget(0));
    auto* second = static_cast<RunMdi*>(m->mdiWidget(1));
    ProbeWidget* p1 = probe(first, QRect(0, 0, 50, 50));
    ProbeWidget* p2 = probe(second, QRect(0, 0, 50, 50));
    // RunMdi's own timers are replaced by the recorder: tick by hand what is started.
    auto runStarted = [&]() {
        for (RunMdi* mdi : {first, second})
            if (mdi->lastDelay >= 0) {
                // Reset before the tick, because the tick asks for its next start and sets the
                // delay again.
                mdi->lastDelay = -1;
                mdi->slot_tickItems();
            }
    };
    // -1 means that no start was asked for. It discards the starts from setting up.
    first->lastDelay = second->lastDelay = -1;
    m->setCurrentIndex(0);
    // Moves the clock beyond a 20 ms cycle, so a desktop that did run would be due.
    ProbeWidget::fakeNow += 100;
    runStarted();
    // The desktop tab is current, but another page of the main tabs covers it.
    QCOMPARE(p1->ticks + p2->ticks, 0);

    // The RUN page shown: only the current desktop tab starts.
    mainTabs.setCurrentIndex(2);
    runStarted();
    QVERIFY(p1->ticks > 0);
    QCOMPARE(p2->ticks, 0);
    const int firstTicks = p1->ticks;
    m->setCurrentIndex(1);
    runStarted();
    // The desktop that went out of sight stopped at once.
    QCOMPARE(p1->ticks, firstTicks);
    QVERIFY(p2->ticks > 0);
    // It also got a data break, so that its curves do not join across the time in which it was
    // hidden.
    QVERIFY(p1->breaks >= 1);
}

void TestDesktops::runEventsReachTabsAndWindows()
{
    auto m = manager();
    m->initAfterSettings();
    m->slot_newTabRequested();
    ProbeWidget* inTab = probe(static_cast<RunMdi*>(m->mdiWidget(0)), QRect(0, 0, 50, 50));
    ProbeWidget* inWindow = probe(static_cast<RunMdi*>(m->mdiWidget(1)), QRect(0, 0, 50, 50));
    m->detachDesktop(1);
    // Counted after detaching, because that may already have caused breaks of its own.
    const int breaksTab = inTab->breaks;
    const int breaksWindow = inWindow->breaks;
    m->unpause();
    // A queued call, so the slot runs in the event loop and the next check has to wait for it.
    QMetaObject::invokeMethod(m.get(), &MdiManager::slot_newRunStarted, Qt::QueuedConnection);
    QTRY_COMPARE(inTab->newRuns, 1);
    QCOMPARE(inWindow->newRuns, 1);
    // One break for the new run in either place; the window got it without having been unpaused.
    QCOMPARE(inTab->breaks, breaksTab + 1);
    QCOMPARE(inWindow->breaks, breaksWindow + 1);
    QCOMPARE(inTab->unpauses, 1);
    // unpause() reaches the desktop in the tab and not the one in the window, whereas a new run
    // reaches both.
    QCOMPARE(inWindow->unpauses, 0);
}

void TestDesktops::analyzeWithoutFactoryWritesNothing()
{
    {
        MdiManager m(nullptr, MdiType_analyze);
        m.initAfterSettings();
        // The one tab is there without a desktop behind it, so mdiWidget() returns null and
        // callers have to allow for that.
        QCOMPARE(m.count(), 1);
        QVERIFY(!m.mdiWidget(0));
        // Without a factory the request for a new tab adds nothing.
        m.slot_newTabRequested();
        QCOMPARE(m.count(), 1);
    }
    QVERIFY(theSettings.desktopsAnalyzeDir.entryList(QDir::Files).isEmpty());
    // The list of tabs is not written either, so an earlier list would not be replaced by an empty
    // one.
    QVERIFY(!theSettings.contains(QStringLiteral("analyzeTabList")));
}

void TestDesktops::downloadedDesktopIsWrittenSafely()
{
    auto m = manager();
    m->initAfterSettings();
    // The name comes from outside and goes through the same cleaning as a typed one.
    AbstractMdi* got = m->openDownloadedDesktop(QStringLiteral("../evil"),
        QStringLiteral("<widgets><camera x=\"0\" y=\"0\" w=\"40\" h=\"40\"/></widgets>"));
    QVERIFY(got);
    QCOMPARE(got->name, QStringLiteral("_._evil"));
    QCOMPARE(got->widgets.size(), 1);
    QVERIFY(QFile::exists(theSettings.desktopsDir.filePath(QStringLiteral("_._evil.xml"))));
}

// Runs the whole way from the menu through the browser dialog to the saved file against a small
// server on this machine. The server names its port on its first line of output.
void TestDesktops::loadFromServerOpensTheDownload()
{
    QProcess server;
    server.setProgram(QStringLiteral("/usr/bin/python3"));
    server.setArguments({QStringLiteral(DESKTOP_LIBRARY)});
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    QVERIFY(server.waitForStarted(10000));
    QVERIFY(server.waitForReadyRead(10000));
    // The line reads PORT and a number; mid(5) below skips the word and the blank.
    const QByteArray first = server.readLine().trimmed();
    QVERIFY2(first.startsWith("PORT "), first.constData());
    qputenv("ZEMBO_LIBRARY_BASE_URL", "http://127.0.0.1:" + first.mid(5) + "/");

    auto m = manager();
    m->initAfterSettings();
    // Called in place of the operator. Any dialog other than the file browser is refused.
    answerer.respond = [](QDialog* dialog) -> int {
        auto* browser = qobject_cast<NetworkFileBrowser*>(dialog);
        if (!browser)
            return QDialog::Rejected;
        // Shared with the connected lambda, because the dialog may finish after this function has
        // given up and returned.
        auto closed = std::make_shared<bool>(false);
        QObject::connect(browser, &QDialog::finished, browser, [closed] { *closed = true; });
        // The list arrives over the network, so the row can be selected only after it is there.
        if (!QTest::qWaitFor([browser] { return browser->itemModel->rowCount() > 0; }, 10000))
            return QDialog::Rejected;
        browser->tableView->selectRow(0);
        browser->slot_acceptDialog();
        // Accepting starts the download, and the dialog closes when that is done.
        if (!QTest::qWaitFor([closed] { return *closed; }, 10000))
            return QDialog::Rejected;
        return browser->result();
    };
    // The responder above is in place before the menu opens, because the menu entry leads straight
    // to the browser dialog.
    chooseFromNextMenu(QStringLiteral("Load from server"));
    m->slot_tabContextMenu(m->tabBar()->tabRect(0).center());
    server.kill();
    server.waitForFinished(5000);
    QCOMPARE(m->existingDesktopNames(), (QStringList{QStringLiteral("desktop"), QStringLiteral("Dyno layout")}));
    AbstractMdi* got = m->mdiWidget(1);
    QVERIFY(got->lockedClosing);
    QCOMPARE(got->widgets.size(), 1);
    // The desktop is already in its own file and not just on screen.
    QVERIFY(readFile(theSettings.desktopsDir.filePath(QStringLiteral("Dyno layout.xml"))).contains(QStringLiteral("timePlot")));
}

void TestDesktops::loadFromFileCleansTheNameBeforeMakingItUnique()
{
    auto m = manager();
    m->initAfterSettings();
    // Already holds the name that the cleaned name of the loaded file will collide with.
    AbstractMdi* existing = m->newMdi(QStringLiteral("a_b"), QString(), false);
    QVERIFY(existing);
    const QString existingFile = theSettings.desktopsDir.filePath(QStringLiteral("a_b.xml"));
    // Kept to show at the end that loading did not touch this file.
    const QString existingText = readFile(existingFile);
    QVERIFY(!existingText.isEmpty());

    // A file whose name holds a character no desktop name may, chosen through
    // the tab menu's "Load from file".
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("a:b.xml"));
    {
        // The inner block closes the file, so its content is on disk before it is loaded.
        QFile f(chosen);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<widgets><camera x=\"10\" y=\"10\" w=\"40\" h=\"40\"/></widgets>");
    }
    // What the file dialog will return; the result must be accepted as well, since init() sets it
    // to refuse.
    answerer.files = {chosen};
    answerer.result = QDialog::Accepted;
    chooseFromNextMenu(QStringLiteral("Load from file"));
    m->slot_tabContextMenu(m->tabBar()->tabRect(0).center());
    answerer.files.clear();

    // Two desktops with two files; the one that was there keeps its layout.
    QCOMPARE(m->existingDesktopNames(),
             (QStringList{QStringLiteral("desktop"), QStringLiteral("a_b"), QStringLiteral("a_b 1")}));
    AbstractMdi* loaded = m->mdiWidget(2);
    QCOMPARE(loaded->widgets.size(), 1);
    QCOMPARE(existing->widgets.size(), 0);
    // If uniqueness were tested before the cleaning, a:b would look free, become a_b afterwards,
    // and both desktops would write to the same file.
    QVERIFY(existing->desktopFile->fileName() != loaded->desktopFile->fileName());
    QCOMPARE(readFile(existingFile), existingText);
    QVERIFY(readFile(theSettings.desktopsDir.filePath(QStringLiteral("a_b 1.xml"))).contains(QStringLiteral("camera")));
    // The chosen file is read, not taken over.
    QVERIFY(QFile::exists(chosen));
}

// Names longer than a file name may be are cut; two that differ only past the
// cut, a copy of one and a rename to one must still be distinct desktops with
// files of their own (the number that made a name unique was cut off again,
// and the second desktop overwrote the first one's file).
void TestDesktops::longNamesStayDistinct()
{
    auto m = manager();
    m->initAfterSettings();
    QTemporaryDir elsewhere;
    // Longer than the limit of 200 bytes by itself, so whatever is appended lies past the cut.
    const QString stem = QString(150, QLatin1Char('n')) + QString(30, QChar(0x00e9));  // 210 bytes in UTF-8
    QList<AbstractMdi*> loaded;
    // Two files whose names differ past the cut and whose contents differ by kind, so that later
    // it can be seen which file belongs to which desktop.
    for (const QString& kind : {QStringLiteral("camera"), QStringLiteral("number")}) {
        const QString path = elsewhere.filePath(stem + kind + QStringLiteral(".xml"));
        writeFile(path, QStringLiteral("<widgets><%1 x=\"10\" y=\"10\" w=\"40\" h=\"40\"/></widgets>").arg(kind).toUtf8());
        loaded << m->loadDesktopFromFile(path);
        QVERIFY(loaded.last());
    }
    // The copy starts from a name already at full length, so making room for a number means
    // cutting more of the stem.
    m->duplicateDesktop(m->indexOf(loaded.first()));
    m->renameDesktop(0, stem + QStringLiteral("renamed"));

    // The default desktop, which was renamed, the two loaded ones and the copy.
    QCOMPARE(m->count(), 4);
    QSet<QString> names;
    QSet<QString> files;
    for (int i = 0; i < m->count(); ++i) {
        AbstractMdi* mdi = m->mdiWidget(i);
        // The tab shows the name as it was cut and numbered, not the one that was asked for.
        QCOMPARE(mdi->name, m->tabText(i));
        QVERIFY2(mdi->name.toUtf8().size() <= 200, qPrintable(mdi->name));
        QVERIFY(QFile::exists(mdi->desktopFile->fileName()));
        names << mdi->name;
        files << mdi->desktopFile->fileName();
    }
    QCOMPARE(names.size(), 4);
    QCOMPARE(files.size(), 4);
    // The contents prove that neither desktop wrote over the other's file.
    QVERIFY(readFile(loaded.at(0)->desktopFile->fileName()).contains(QStringLiteral("camera")));
    QVERIFY(readFile(loaded.at(1)->desktopFile->fileName()).contains(QStringLiteral("number")));
}

// A desktop from a file or the library may start programs: before it is used
// the operator sees every command its buttons start, as plain text, and may
// refuse it; a refused one leaves no tab and no file behind.
void TestDesktops::desktopCommandsAreListedAndAsked()
{
    auto m = manager();
    m->initAfterSettings();
    const QString text = QStringLiteral(
        "<widgets>"
        "<commandButton x=\"0\" y=\"0\" w=\"100\" h=\"40\"><setup label=\"Go\" command=\"/usr/bin/touch /tmp/x\"/></commandButton>"
        "<commandButton x=\"0\" y=\"50\" w=\"100\" h=\"40\"><setup label=\"Inert\" command=\"\"/></commandButton>"
        "<number x=\"200\" y=\"0\" w=\"100\" h=\"40\"/>"
        "<commandButton x=\"0\" y=\"100\" w=\"100\" h=\"40\"><setup label=\"B\" command=\"&lt;b&gt;sh&lt;/b&gt; -c x\"/></commandButton>"
        "</widgets>");
    // Commands come in document order and with the XML escapes resolved. The button with an empty
    // command starts nothing and is left out.
    QCOMPARE(m->commandsOfDesktop(text),
             (QStringList{QStringLiteral("/usr/bin/touch /tmp/x"), QStringLiteral("<b>sh</b> -c x")}));
    QVERIFY(m->commandsOfDesktop(QStringLiteral("<widgets><number x=\"0\" y=\"0\"/></widgets>")).isEmpty());
    // A text that cannot be parsed yields no commands. Whether it may be loaded is decided
    // elsewhere, see badDesktopFromOutsideTouchesNothing().
    QVERIFY(m->commandsOfDesktop(QStringLiteral("<widgets><commandButton")).isEmpty());

    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(QStringLiteral("buttons.xml"));
    {
        QFile f(chosen);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    struct Asked {
        QString text;
        Qt::TextFormat format = Qt::AutoText;
    };
    QList<Asked> asked;
    int answer = QMessageBox::No;
    // Records each question and gives the current value of answer. It refers to local variables,
    // so it is removed at the end of the test.
    answerer.respond = [&](QDialog* dialog) -> int {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (!box)
            return QDialog::Rejected;
        asked.append({box->text(), box->textFormat()});
        return answer;
    };

    // Refused, from a file and from the library.
    QVERIFY(!m->loadDesktopFromFile(chosen));
    // Null is the sign of a refusal in both ways of loading.
    QVERIFY(!m->openDownloadedDesktop(QStringLiteral("Buttons"), text));
    QCOMPARE(m->count(), 1);
    QVERIFY(!QFile::exists(theSettings.desktopsDir.filePath(QStringLiteral("buttons.xml"))));
    QVERIFY(!QFile::exists(theSettings.desktopsDir.filePath(QStringLiteral("Buttons.xml"))));
    // One question per desktop, not one per command.
    QCOMPARE(asked.size(), 2);
    for (const Asked& a : asked) {
        // Each command stands on a line of its own. As plain text the tags in the second one are
        // shown and not taken as formatting.
        QVERIFY2(a.text.contains(QStringLiteral("\n/usr/bin/touch /tmp/x\n<b>sh</b> -c x\n")), qPrintable(a.text));
        QCOMPARE(a.format, Qt::PlainText);
    }

    // Accepted: the desktop comes with its buttons.
    answer = QMessageBox::Yes;
    AbstractMdi* fromFile = m->loadDesktopFromFile(chosen);
    AbstractMdi* fromLibrary = m->openDownloadedDesktop(QStringLiteral("Buttons"), text);
    QVERIFY(fromFile && fromLibrary);
    QCOMPARE(fromFile->name, QStringLiteral("buttons"));
    // The button without a command was not asked about, but it is loaded with the others.
    QCOMPARE(fromLibrary->widgets.size(), 4);
    // Consent is not remembered: the same desktop is asked about again each time it is loaded.
    QCOMPARE(asked.size(), 4);

    // Without commands nothing is asked.
    QVERIFY(m->openDownloadedDesktop(QStringLiteral("Plain"), QStringLiteral("<widgets><number x=\"0\" y=\"0\"/></widgets>")));
    QCOMPARE(asked.size(), 4);
    answerer.respond = nullptr;
}

// A file chosen through the tab menu's "Load from file" (the operator's own,
// perhaps on a stick) or sent by the library that is no desktop is refused
// with its line and reason: no tab, no file in the desktops folder, and the
// chosen file is neither renamed nor changed.
void TestDesktops::badDesktopFromOutsideTouchesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // The text breaks off in its third line. The expected reason stops before the column number,
    // which the test leaves open.
    QTest::newRow("cut off") << QByteArray("<widgets>\n<number x=\"0\" y=\"0\"/>\n<camera x=") << "line 3, column ";
    // Well-formed XML, so it has to be refused because of its root element.
    QTest::newRow("another XML document") << QByteArray("<?xml version=\"1.0\"?>\n<html><body/></html>\n")
                                          << "it holds no desktop";
    QTest::newRow("empty") << QByteArray() << "the file is empty";
}

void TestDesktops::badDesktopFromOutsideTouchesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    auto m = manager();
    m->initAfterSettings();
    const int tabs = m->count();
    // Hidden files are listed too, so a temporary file left behind would be noticed.
    const QStringList ownFiles = theSettings.desktopsDir.entryList(QDir::Files | QDir::Hidden);
    QTemporaryDir stick;
    const QString chosen = stick.filePath(QStringLiteral("dyno day.xml"));
    writeFile(chosen, content);

    answerer.files = {chosen};
    answerer.result = QDialog::Accepted;
    chooseFromNextMenu(QStringLiteral("Load from file"));
    m->slot_tabContextMenu(m->tabBar()->tabRect(0).center());
    answerer.files.clear();
    // The same content by way of the library. The added blank makes the empty case a text of one
    // space, which must still be reported as empty.
    QVERIFY(!m->openDownloadedDesktop(QStringLiteral("Library desktop"), QString::fromUtf8(content) + QLatin1Char(' ')));

    QCOMPARE(m->count(), tabs);
    QCOMPARE(theSettings.desktopsDir.entryList(QDir::Files | QDir::Hidden), ownFiles);
    // The chosen file is alone in its folder: no renamed copy lies beside it, unlike a broken file
    // in the desktops folder, which is kept as a copy.
    QCOMPARE(QDir(stick.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dyno day.xml")});
    QFile file(chosen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    QStringList errors;
    for (const RecordingAnswerer::Shown& shown : answerer.shown) {
        // The file dialog was recorded as well, so the message boxes are picked out.
        if (shown.className == QLatin1String("QMessageBox"))
            errors << shown.text;
    }
    QCOMPARE(errors.size(), 2);
    // A file is named with its full path and a library desktop with its given name. More text may
    // follow the reason.
    QVERIFY2(errors.at(0).startsWith(QStringLiteral("The desktop %1 was not loaded: %2").arg(chosen, reason)),
             qPrintable(errors.at(0)));
    QVERIFY2(errors.at(1).startsWith(QStringLiteral("The desktop Library desktop was not loaded: ") + reason),
             qPrintable(errors.at(1)));
}

// A cycle lasts at least 20 ms, and what is left of it is waited out. When the widgets take too
// long in one go, the desktop hands control back for 10 ms and continues from there.
void TestDesktops::schedulerTable_data()
{
    QTest::addColumn<QList<int>>("costs");
    QTest::addColumn<QList<int>>("expectedDelays"); // timer starts of consecutive steps
    QTest::addColumn<QList<int>>("ticksPerStep");   // widgets refreshed in each step
    QTest::newRow("empty desktop waits out 20 ms") << QList<int>{} << QList<int>{20, 20} << QList<int>{0, 0};
    QTest::newRow("a 5 ms pass waits 15 ms") << QList<int>{5} << QList<int>{15, 15} << QList<int>{1, 1};
    // The rest follow 10 ms later, and the next cycle begins at once, its
    // 20 ms being long over.
    QTest::newRow("a 150 ms widget yields 10 ms") << QList<int>{0, 150, 0, 0} << QList<int>{10, 10} << QList<int>{2, 4};
}

// In the last row the first step refreshes widgets 0 and 1, and the 150 ms make it yield. The
// second step takes 2 and 3, finds the cycle overdue, starts again with 0 and 1 and yields once
// more, which makes four ticks.
void TestDesktops::schedulerTable()
{
    QFETCH(QList<int>, costs);
    QFETCH(QList<int>, expectedDelays);
    QFETCH(QList<int>, ticksPerStep);
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    QList<ProbeWidget*> ws;
    for (int c : costs) {
        ws.append(probe(mdi, QRect(0, 0, 40, 40)));
        ws.last()->cost = c;
    }
    // Both times start at the present moment, so neither earlier tests nor creating the widgets
    // count against the first step.
    mdi->cycleStartTime = mdi->lastYieldTime = ProbeWidget::fakeNow;
    // Starts asked for while the widgets were added are not part of the table.
    g_timerStarts.clear();
    for (int step = 0; step < expectedDelays.size(); ++step) {
        const int before = int(ProbeWidget::tickLog.size());
        mdi->slot_tickItems();
        QCOMPARE(g_timerStarts.last(), expectedDelays[step]);
        // The log is shared by all probes and grows, so the difference gives the refreshes of this
        // step.
        QCOMPARE(int(ProbeWidget::tickLog.size()) - before, ticksPerStep[step]);
        // The timer fires when it was asked to.
        ProbeWidget::fakeNow += g_timerStarts.last();
    }
}

void TestDesktops::schedulerResumesWhereItStopped()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    QList<ProbeWidget*> ws;
    for (int i = 0; i < 4; ++i) {
        // The tag is the index, by which the log shows where the scheduler went on.
        ws.append(probe(mdi, QRect(0, 0, 40, 40), QString::number(i)));
        ws.last()->cost = i == 1 ? 120 : 0;
    }
    mdi->cycleStartTime = mdi->lastYieldTime = ProbeWidget::fakeNow;
    mdi->slot_tickItems();
    // Widget 1 uses up the 120 ms, so the step ends after it, and the next position is 2.
    QCOMPARE(g_timerStarts.last(), 10);
    QCOMPARE(mdi->refreshPosition, 2u);
    const qint64 cycleStart = mdi->cycleStartTime;
    // Stopping marks a data break in every widget, including the two that had no turn yet.
    mdi->stopUpdates();
    for (ProbeWidget* w : ws)
        QCOMPARE(w->breaks, 1);
    mdi->startUpdates();
    // After a stop the work is resumed almost at once, not after a full cycle.
    QCOMPARE(g_timerStarts.last(), 1);
    // The interrupted cycle goes on; a new start time would begin it again and favour the first
    // widgets.
    QCOMPARE(mdi->cycleStartTime, cycleStart);
    ProbeWidget::tickLog.clear();
    mdi->slot_tickItems();
    QCOMPARE(ProbeWidget::tickLog.first().first, QStringLiteral("2"));
}

// 40 widgets at 20 ms need 800 ms for one round, far more than one step may take. The event loop
// must still get its turn between them.
void TestDesktops::slowWidgetsStillYieldEvery120ms()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    for (int i = 0; i < 40; ++i)
        probe(mdi, QRect(0, 0, 40, 40))->cost = 20;
    mdi->cycleStartTime = mdi->lastYieldTime = ProbeWidget::fakeNow;
    int steps = 0;
    // At most six refreshes fit into a step, so a round of 40 spreads over several steps and the
    // limit is also checked across the end of a round.
    for (int i = 0; i < 50; ++i) {
        const qint64 start = ProbeWidget::fakeNow;
        mdi->slot_tickItems();
        ++steps;
        // Measured on the fake clock, which moves by the widgets' cost, so the speed of the
        // machine plays no part.
        QVERIFY2(ProbeWidget::fakeNow - start <= 120, qPrintable(QString::number(ProbeWidget::fakeNow - start)));
        QCOMPARE(g_timerStarts.last(), 10);
        ProbeWidget::fakeNow += 10;
    }
    QVERIFY(steps == 50);
}

void TestDesktops::widgetClosedDuringPassIsNeverTouched()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    QList<ProbeWidget*> ws;
    for (int i = 0; i < 3; ++i)
        ws.append(probe(mdi, QRect(0, 0, 40, 40), QString::number(i)));
    // The widget closes itself during its own refresh, while the scheduler is going through the
    // list.
    ws[0]->closeInTick = true;
    mdi->slot_tickItems();
    // The closed widget is really deleted here, so ws[0] is no longer valid, and a pointer kept by
    // the desktop would show up in the next pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(mdi->widgets.size(), 2);
    // Every remaining widget got its tick once.
    QCOMPARE(ProbeWidget::tickLog.size(), 3);
    // A widget deleted outright (as with its channel's family) leaves the list too.
    delete ws[1]->subWindow;
    // Deleting the sub-window takes its widget along, without any call to close it.
    QCOMPARE(mdi->widgets.size(), 1);
    // More than the 20 ms of a cycle, so the next pass is due.
    ProbeWidget::fakeNow += 50;
    mdi->slot_tickItems();
    // The one widget left is the third, and it still gets its turn after both others are gone.
    QCOMPARE(ProbeWidget::tickLog.last().first, QStringLiteral("2"));
}

void TestDesktops::alarmOverlayFollowsAlarmAndOption()
{
    auto m = manager();
    RunMdi* mdi = desktop(m.get());
    bool alarm = false;
    // Captured by reference, so the test switches the alarm with the local variable. cleanup()
    // removes the hook.
    DesktopHooks::instance()->alarmActive = [&alarm] { return alarm; };
    DesktopHooks::instance()->alarmText = [] { return QStringLiteral("oil temperature"); };
    // The value 2 lets the overlay appear and 0, set further down, suppresses it.
    theSettings.setValue(QStringLiteral("UserSetting/checkBox_settings_fullScreenAlarms"), 2);
    // An empty desktop still moves the overlay.
    mdi->slot_tickItems();
    QVERIFY(!mdi->overlayShown);
    alarm = true;
    // Steps on by one cycle, so that the next tick has its turn.
    ProbeWidget::fakeNow += 20;
    mdi->slot_tickItems();
    QVERIFY(mdi->overlayShown);
    QVERIFY(mdi->fullMdiAlarm->isVisible());
    // The overlay covers the desktop completely.
    QCOMPARE(mdi->fullMdiAlarm->geometry(), mdi->rect());
    theSettings.setValue(QStringLiteral("UserSetting/checkBox_settings_fullScreenAlarms"), 0);
    ProbeWidget::fakeNow += 20;
    mdi->slot_tickItems();
    // The alarm is still active here; the option alone takes the overlay away.
    QVERIFY(!mdi->overlayShown);
    QVERIFY(!mdi->fullMdiAlarm->isVisible());
    // init() does not remove this setting, so the test does it.
    theSettings.remove(QStringLiteral("UserSetting/checkBox_settings_fullScreenAlarms"));
}

// Supplies main() with a QApplication. The test class is declared in this source file, so its
// generated moc code has to be included after it.
QTEST_MAIN(TestDesktops)
#include "tst_desktops.moc"
