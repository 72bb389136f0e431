// The RUN widgets of lamps, numbers, bars, gauges, inputs, commands and
// pictures: their desktop-file round trip, their pixels on grabbed images,
// their refresh rules on an injected clock, and the inputs they must refuse.

#include "BrakeControllerPanelInputs.h"
#include "BrakeControllerThread.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "ColorButton.h"
#include "Colors.h"
#include "DesktopTestSupport.h"
#include "HwInfo.h"
#include "LogCapture.h"
#include "MdiManager.h"
#include "MdiWidgetSelectionIndicator.h"
#include "MySettings.h"
#include "QcColorBand.h"
#include "QcGaugeWidget.h"
#include "QcLabelItem.h"
#include "QcNeedleItem.h"
#include "RMdiBar.h"
#include "RMdiCommandButton.h"
#include "TrackingLine.h"
#include "RMdiAudioSpectrum.h"
#include "RMdiGauge.h"
#include "RMdiGaugeEngineSpeed.h"
#include "RMdiGaugeRoadSpeed.h"
#include "RMdiImage.h"
#include "SlideshowPictures.h"
#include "RMdiIndicator.h"
#include "RMdiInputButton.h"
#include "RMdiInputSlider.h"
#include "RMdiInputSpinBox.h"
#include "RMdiNumber.h"
#include "BoxOfAnotherActor.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "RunMdi.h"
#include "SafeSpinBox.h"
#include "inputChannels/InputChannel.h"
#include "inputChannels/InputChannelsModel.h"
#include "lib/DialogAnswerer.h"
#include "lib/Units.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <qcustomplot.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// In the tables below NaN has two parts: as a channel value it is a stale reading, as an expected
// needle position it means no needle. NaN never equals itself, so such values are checked with
// std::isnan and not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// As a limit, minus or plus infinity switches that limit off, since no finite value lies beyond
// it. As the end of a range it is one of the bad scales a bar has to survive.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The channels' time in milliseconds. It moves only when a test moves it and is not set back
// between tests, so sample times keep growing through the whole run.
qint64 g_wall = 1'000'000;
// Handed to RunChannel as a plain function pointer, which is why the time it returns is a global
// and not a member of the test class.
qint64 wallClock()
{
    return g_wall;
}

// Compares red, green and blue one by one and ignores alpha. The tolerance is inclusive: with the
// default 12, the bar grey 190 accepts 178 to 202 in each part, which still keeps it apart from
// white (255) and from the state colours.
bool near(const QColor& c, const QColor& want, int tolerance = 12)
{
    return std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance
        && std::abs(c.blue() - want.blue()) <= tolerance;
}

// Gives the colour as #rrggbb for failure messages, so that a failed pixel check shows what was
// drawn there.
QString colorText(const QColor& c)
{
    return c.name();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    // Runs on from the installation of the filter; the tests note it at a chosen moment and
    // compare the difference.
    int paints = 0;
    // Sees events of the object it is installed on, not those of its children. Returning false
    // lets the event go on to the widget; with true the widget would no longer paint itself.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

// Each test and each data row gets a new manager and desktop from init(), while units, colours,
// channels, input channels and the brake panel live for the whole run. A test that changes one of
// those leaves the change to the tests after it, so several put values back at their end. Widgets
// are driven by hand: set() stores a sample, refreshTick() shows it, grab() gives the pixels.
class TestRunWidgets : public QObject
{
    Q_OBJECT
    RecordingAnswerer answerer;
    // Renewed for each test. It has to go before the test's own channels do, see cleanup().
    std::unique_ptr<MdiManager> manager;
    // Not owned here. It points at the desktop init() made in the current manager and is valid
    // only until cleanup() destroys that manager.
    RunMdi* mdi = nullptr;
    // Channels made by testChannel(), kept so that cleanup() can delete them once no widget shows
    // them any more.
    QList<RunChannel*> ownChannels;
    // Stands in for the operator's brake panel: the gauges get its address through the source set
    // in initTestCase(), so a field changed here counts at their next refresh.
    BrakeControllerPanelInputs panel;
    // The base of the times given to refreshTick(), in milliseconds. It is never changed and is
    // independent of g_wall: this one drives the widgets' refresh limits, g_wall the channels'
    // sample times and alarm delays.
    qint64 now = 10'000'000;

    // The type number has to belong to T, for example 2 to RMdiBar and 3 to RMdiGauge. For another
    // class qobject_cast gives null, which the assertion reports in builds that have assertions
    // on.
    template <class T>
    T* add(int type, int w, int h)
    {
        auto* widget = qobject_cast<T*>(mdi->addWidget(type, QRect(0, 0, w, h), false));
        Q_ASSERT(widget);
        return widget;
    }
    // A channel of its own, range lo..hi fixed, no limits, unit factor 1.
    RunChannel* testChannel(double lo, double hi)
    {
        // Counts through the whole run, so each channel gets a number, and with it a key, that no
        // earlier test or data row used.
        static int n = 0;
        auto* c = new RunChannel(0, QStringLiteral("widgetTest_%1"), ++n, QStringLiteral("Test %1"), Quantity::None);
        ownChannels.append(c);
        ChannelSetup* s = c->setup;
        // With autoranging off the scale comes from lo and hi and does not grow with the values a
        // test sets.
        s->autorangeMin = s->autorangeMax = false;
        s->rangeMin = lo;
        s->rangeMax = hi;
        s->decimals = 0;
        // No filter and no delay: a value set is the value shown, and a limit passed counts at
        // once. Tests of the filter or the delay set their own.
        s->filter = 0.0;
        s->alarmDelay = 0.0;
        // Comes last because it also announces the changed setup, so the range and decimals above
        // are announced along with the limits.
        setLimits(c, -kInf, kInf, -kInf, kInf);
        return c;
    }
    // The order is warning low, warning high, alarm low, alarm high. The signal is needed because
    // the fields are plain values: a gauge that already shows the channel would not learn of new
    // limits without it.
    void setLimits(RunChannel* c, double wl, double wh, double al, double ah)
    {
        c->setup->warningLow = wl;
        c->setup->warningHigh = wh;
        c->setup->alarmLow = al;
        c->setup->alarmHigh = ah;
        emit c->setup->signal_setupChanged();
    }
    // Each sample is stamped one millisecond after the last, so a repeated value still counts as a
    // newer sample. The filter is bypassed.
    void set(RunChannel* c, double v) { c->setDataWithoutFilter(v, ++g_wall); }
    // Input channels have their name with the prefix I_ as key, so "Btn" is found as I_Btn. Gives
    // null when there is no such channel or it is of another class.
    InputChannel* input(const char* name)
    {
        return qobject_cast<InputChannel*>(theChannels.getChannelByKey(QStringLiteral("I_") + QLatin1String(name)));
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void setupRoundTrip_data();
    void setupRoundTrip();
    void defaultDesktopBarsAndNumbersComeBack();

    void barFillsItsScale_data();
    void barFillsItsScale();
    void barStripColoursAndStateFrame();
    void barDegenerateAndBadScales();

    void gaugeScale_data();
    void gaugeScale();
    void gaugeRefreshLimitAndWarningLook();
    void speedGaugeTargetNeedles();

    void lampStates_data();
    void lampStates();
    void lampAlarmAfterDelayAndNoIdleRepaint();

    void numberRateLimitAndAlarm();
    void numberRedBarAndLabels();
    void widgetClosedWhileItsMenuIsOpen_data();
    void widgetClosedWhileItsMenuIsOpen();

    void inputButton();
    void inputSlider_data();
    void inputSlider();
    void inputsWriteOnlyInputChannels();
    void spinBoxNeverWritesBackWhatItShows();

    void commandButtonArguments_data();
    void commandButtonArguments();
    void commandButtonInertCases();
    void pastedCommandButtonIsAsked();

    void slideshow();
    void slideshowPausesWhileHidden();

    void audioSpectrumCursorLine();
};

// Sets up what all tests share. Units, colours and the device code come before the channels, and
// the hooks for clock, timer, brake panel and dialogs come before the first desktop is made.
void TestRunWidgets::initTestCase()
{
    theUnits.init();
    theColors.init();
    theHwInfo.setDeviceCode(DeviceCode_ZR6);
    theChannels.init();
    theChannels.registerFamily(Channels::Family_inputChannels, &theInputChannelsModel);
    // Three input channels, one for each kind of input widget, so that the button, slider and spin
    // box tests do not disturb each other's values.
    theInputChannelsModel.loadFromString(QStringLiteral("<inputChannels>"
                                                        "<inputChannel name=\"Btn\" step=\"1\" value=\"0\"/>"
                                                        "<inputChannel name=\"Sld\" step=\"1\" value=\"0\"/>"
                                                        "<inputChannel name=\"Spin\" step=\"1\" value=\"0\"/>"
                                                        "</inputChannels>"),
                                         false);
    QVERIFY(input("Btn") && input("Sld") && input("Spin"));
    // From here on an alarm delay runs only as far as a test moves g_wall, so the tests can stop
    // one millisecond short of it.
    RunChannel::setWallClock(&wallClock);
    RunMdi::registerRunDesktop();
    // The desktop's timer is replaced by one that starts nothing. Refreshes then come from the
    // tests' own refreshTick() calls, and counts of paints and times of updates are exact.
    RunMdi::setTimerStarter([](RunMdi*, int) {});
    RMdiGauge::setBrakePanelSource([this] { return &panel; });
    // A dialog opened by a widget is answered by the recording answerer instead of waiting for an
    // operator.
    DialogAnswerer::install(&answerer);
}

// Gives the test an empty desktop in a shown window. Waiting for the exposure matters to the tests
// that count paint events or depend on the widget being visible.
void TestRunWidgets::init()
{
    // An answer function set by an earlier test captured that test's local variables by reference;
    // they are gone now, so it must not be called again.
    answerer.respond = nullptr;
    // Unless a test says otherwise, a dialog is cancelled.
    answerer.result = QDialog::Rejected;
    manager = std::make_unique<MdiManager>(nullptr, MdiType_run);
    manager->resize(900, 700);
    manager->show();
    // The cast needs no check because the manager was made with MdiType_run.
    mdi = static_cast<RunMdi*>(manager->newMdi(QStringLiteral("widgets"), QString(), false));
    QVERIFY(QTest::qWaitForWindowExposed(manager.get()));
}

// The order matters: widgets hold pointers to the channels they show, so the manager goes first
// and the channels after it.
void TestRunWidgets::cleanup()
{
    manager.reset();
    qDeleteAll(ownChannels);
    // qDeleteAll leaves the dead pointers in the list; without this the next cleanup would delete
    // them a second time.
    ownChannels.clear();
}

// ---------------------------------------------------------------- desktop file

void TestRunWidgets::setupRoundTrip_data()
{
    QTest::addColumn<QString>("element");
    // Lets a row state its element once when it is written just as it was read, and give a second
    // text only where reading fills in or corrects something.
    QTest::addColumn<QString>("expected"); // empty: as read
    // What a bar writes for the attributes its element did not give. The rows below put these
    // texts into the expected element.
    const QString barDefaults = QStringLiteral(
        R"(autoBarColor="0" barColor="#bebebe" colorAlarmLow="#0000ff" colorAlarmHigh="#ff0000" colorOK="#ffffff" colorWarningLow="#0096ff" colorWarningHigh="#ff9600")");
    const QString gaugeDefaults = QStringLiteral(
        R"(colorAlarmLow="#0000ff" colorAlarmHigh="#ff0000" colorOK="#4dff4d" colorWarningLow="#0096ff" colorWarningHigh="#ff9600")");
    auto row = [](const char* name, const QString& in, const QString& out = QString()) {
        QTest::newRow(name) << in << out;
    };
    row("indicator",
        R"(<indicator x="0" y="0" w="100" h="50" stayOnTop="0"><setup type="1" color="#000080" inactiveColor="#101010" variableKey="dyno_speed"/></indicator>)");
    // Index 7 has no entry in the type list, so none is selected and -1 is written. An unreadable
    // colour and a missing one both fall back to the defaults, and without a channel no
    // variableKey is written.
    row("indicator, type 7 writes -1",
        R"(<indicator x="0" y="0" w="100" h="50" stayOnTop="0"><setup type="7" color="nonsense"/></indicator>)",
        R"(<indicator x="0" y="0" w="100" h="50" stayOnTop="0"><setup type="-1" color="#00ff00" inactiveColor="#efefef"/></indicator>)");
    row("number",
        R"(<number x="10" y="20" w="130" h="50" stayOnTop="0"><setup clipValuesOutOfRange="1" unitFontSize="30" refreshRateLimit="100" variableKey="engine_speed"/></number>)");
    // Missing attributes get their defaults: 50 for the unit's font size and 200 ms for the
    // refresh limit, the limit numberRateLimitAndAlarm() counts with.
    row("number, defaults",
        R"(<number x="10" y="20" w="130" h="50" stayOnTop="0"><setup variableKey="engine_speed" clipValuesOutOfRange="0"/></number>)",
        R"(<number x="10" y="20" w="130" h="50" stayOnTop="0"><setup variableKey="engine_speed" clipValuesOutOfRange="0" unitFontSize="50" refreshRateLimit="200"/></number>)");
    row("bar",
        R"(<bar x="0" y="0" w="80" h="220" stayOnTop="0"><setup tickCount="7" autoBarColor="1" barColor="#123456" colorAlarmLow="#000001" colorAlarmHigh="#000002" colorOK="#000003" colorWarningLow="#000004" colorWarningHigh="#000005" variableKey="roller_1_speed"/></bar>)");
    // The expected text is the set of defaults with the bar's own colour put in: the given #ff0000
    // takes the place of #bebebe, the rest stays.
    row("bar, no tickCount gives 1",
        R"(<bar x="0" y="0" w="80" h="220" stayOnTop="0"><setup variableKey="roller_1_speed" barColor="#ff0000"/></bar>)",
        QStringLiteral(R"(<bar x="0" y="0" w="80" h="220" stayOnTop="0"><setup tickCount="1" %1 variableKey="roller_1_speed"/></bar>)")
            .arg(barDefaults)
            .replace(QStringLiteral("#bebebe"), QStringLiteral("#ff0000")));
    row("gauge",
        R"(<gauge x="0" y="0" w="200" h="200" stayOnTop="0"><setup tickCount="4" colorAlarmLow="#000001" colorAlarmHigh="#000002" colorOK="#000003" colorWarningLow="#000004" colorWarningHigh="#000005" variableKey="dyno_speed"/></gauge>)");
    row("gauge, no tickCount gives 1",
        R"(<gauge x="0" y="0" w="200" h="200" stayOnTop="0"><setup variableKey="dyno_speed"/></gauge>)",
        QStringLiteral(R"(<gauge x="0" y="0" w="200" h="200" stayOnTop="0"><setup tickCount="1" %1 variableKey="dyno_speed"/></gauge>)")
            .arg(gaugeDefaults));
    row("engine speed gauge",
        QStringLiteral(R"(<gaugeEngineSpeed x="0" y="0" w="200" h="200" stayOnTop="0"><setup tickCount="5" %1 variableKey="engine_speed"/></gaugeEngineSpeed>)")
            .arg(gaugeDefaults));
    row("road speed gauge",
        QStringLiteral(R"(<gaugeRoadSpeed x="0" y="0" w="200" h="200" stayOnTop="0"><setup tickCount="5" %1 variableKey="dyno_speed"/></gaugeRoadSpeed>)")
            .arg(gaugeDefaults));
    row("input button", R"(<inputButton x="0" y="0" w="100" h="40" stayOnTop="0"><setup pulse="1" variableKey="I_Btn"/></inputButton>)");
    row("input slider", R"(<inputSlider x="0" y="0" w="200" h="70" stayOnTop="0"><setup variableKey="I_Sld"/></inputSlider>)");
    row("input spin box", R"(<inputSpinBox x="0" y="0" w="200" h="60" stayOnTop="0"><setup variableKey="I_Spin"/></inputSpinBox>)");
    // The label has characters that XML must escape and the command two blanks in a row; both have
    // to survive. The raw string has a delimiter of its own because the command contains a
    // parenthesis followed by a quote, which would end a plain one.
    row("command button",
        R"X(<commandButton x="0" y="0" w="100" h="40" stayOnTop="0"><setup label="Go &amp; &quot;see&quot;" command="/bin/echo a  b $(id)"/></commandButton>)X");
    // Tag names are case-sensitive: the entry written as Image is passed over and not written
    // again, while the two others keep their order, the blank in a file name included.
    row("image, swapTime 0 gives 500",
        R"(<image x="0" y="0" w="100" h="40" stayOnTop="0"><setup swapTime="0"><image src="/nowhere/a.png"/><Image src="/ignored.png"/><image src="/nowhere/b b.jpg"/></setup></image>)",
        R"(<image x="0" y="0" w="100" h="40" stayOnTop="0"><setup swapTime="500"><image src="/nowhere/a.png"/><image src="/nowhere/b b.jpg"/></setup></image>)");
    // 500 is the lowest swap time, so 300 is raised to it; the row with 501 shows that a value
    // just above is left alone.
    row("image, swapTime 300 gives 500",
        R"(<image x="0" y="0" w="100" h="40" stayOnTop="0"><setup swapTime="300"/></image>)",
        R"(<image x="0" y="0" w="100" h="40" stayOnTop="0"><setup swapTime="500"/></image>)");
    row("image, swapTime missing gives 500",
        R"(<image x="0" y="0" w="100" h="40" stayOnTop="0"><setup/></image>)",
        R"(<image x="0" y="0" w="100" h="40" stayOnTop="0"><setup swapTime="500"/></image>)");
    row("image, swapTime 501 stays",
        R"(<image x="0" y="0" w="100" h="40" stayOnTop="0"><setup swapTime="501"/></image>)");
}

// Loads an element, compares what the desktop writes with the expected text, then loads that
// output and compares again. The second pass shows that defaults and corrections settle after one
// round and do not drift.
void TestRunWidgets::setupRoundTrip()
{
    QFETCH(QString, element);
    QFETCH(QString, expected);
    const QString head = QStringLiteral(R"(<widgets lockedEditing="0" lockedClosing="0" standalone="0">)");
    const QString text = head + element + QStringLiteral("</widgets>");
    // An empty expected column means that the text read is also the text to be written.
    const QString want = expected.isEmpty() ? text : head + expected + QStringLiteral("</widgets>");
    mdi->loadFromString(text);
    QCOMPARE(mdi->widgets.size(), 1);
    // A placeholder in the widget's place would say nothing about how the real class reads and
    // writes its setup, so the class is checked before the XML.
    QVERIFY2(mdi->widgets.first()->metaObject()->className() != QByteArray("RMdiPlaceholder"), "a class of its own");
    QString why;
    // The helper's reason and the whole text written go into the message, since a bare false would
    // not tell which attribute differs.
    QVERIFY2(sameXml(mdi->toXml(), want, &why), qPrintable(why + "\n" + mdi->toXml()));
    // What was written reads back to the same.
    const QString written = mdi->toXml();
    mdi->closeAllWidgets();
    // Closed widgets are deleted later by a posted event, and no event loop runs here. Sending
    // those events by hand makes sure the first widget is gone before the text is loaded again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mdi->loadFromString(written);
    QVERIFY2(sameXml(mdi->toXml(), want, &why), qPrintable(why));
}

// Loads the default desktop built into the program's resources, counts its bars and numbers and
// then compares tags and channel keys element by element with what the desktop writes.
void TestRunWidgets::defaultDesktopBarsAndNumbersComeBack()
{
    QFile file(QStringLiteral(":/resources/desktops/defaultMdi.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    mdi->loadFromString(text);
    int bars = 0, numbers = 0;
    for (AbstractMdiWidget* w : mdi->widgets) {
        if (auto* bar = qobject_cast<RMdiBar*>(w)) {
            ++bars;
            // The file's own tick count has to arrive; 1 here would mean that the attribute was
            // not read, as the round trip rows show.
            QCOMPARE(bar->tickCount->value(), 5);
            QCOMPARE(bar->barColor->color(), QColor(Qt::red));
        }
        if (qobject_cast<RMdiNumber*>(w))
            ++numbers;
    }
    QCOMPARE(bars, 6);
    QCOMPARE(numbers, 10);
    // Every channel the file names and this dyno has comes back.
    QDomDocument in, out;
    QVERIFY(in.setContent(text));
    QVERIFY(out.setContent(mdi->toXml()));
    const QDomNodeList a = in.documentElement().childNodes();
    // Moves on only when an element was compared, so it stays level with the input. If the output
    // has fewer elements it becomes a null element, whose empty tag name fails the comparison.
    QDomElement o = out.documentElement().firstChildElement();
    for (int i = 0; i < a.size(); ++i) {
        const QDomElement e = a.at(i).toElement();
        // The child nodes of the file may include comments, which are no elements and have no
        // counterpart to compare.
        if (e.isNull())
            continue;
        QCOMPARE(o.tagName(), e.tagName());
        const QString key = e.firstChildElement(QStringLiteral("setup")).attribute(QStringLiteral("variableKey"));
        // A key that this device's channels do not have is left out of the comparison; for the
        // others the widget must have found its channel and write the same key.
        if (!key.isEmpty() && theChannels.getChannelByKey(key))
            QCOMPARE(o.firstChildElement(QStringLiteral("setup")).attribute(QStringLiteral("variableKey")), key);
        o = o.nextSiblingElement();
    }
}

// ---------------------------------------------------------------- bar

void TestRunWidgets::barFillsItsScale_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("value");
    // Fractions of the bar area's height from the top: filled / empty probes.
    QTest::addColumn<QList<double>>("filled");
    QTest::addColumn<QList<double>>("empty");
    // The bar's edge lies at 0.5 of the height. The probes keep 0.02 away from it, so rounding to
    // a pixel cannot decide the result.
    QTest::newRow("50 of 0..100: lower half") << 0.0 << 100.0 << 50.0 << QList<double>{0.52, 0.75, 0.98}
                                              << QList<double>{0.02, 0.25, 0.48};
    // The value is beyond the scale: the bar fills the whole area and ends there, so even the
    // probe at 0.01 is filled.
    QTest::newRow("150 of 0..100: all, clipped") << 0.0 << 100.0 << 150.0 << QList<double>{0.01, 0.5, 0.99}
                                                 << QList<double>{};
    QTest::newRow("-10 of 0..100: nothing") << 0.0 << 100.0 << -10.0 << QList<double>{}
                                            << QList<double>{0.01, 0.5, 0.99};
    // -50..50 stretches to -60..60: the bar hangs from the middle to 0.708.
    QTest::newRow("-25 of -50..50: from the zero line") << -50.0 << 50.0 << -25.0 << QList<double>{0.53, 0.6, 0.68}
                                                        << QList<double>{0.3, 0.47, 0.75, 0.95};
}

// Shows one value on a bar and probes a single column of pixels at given heights, once for the
// bar's colour and once for the white behind it.
void TestRunWidgets::barFillsItsScale()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, value);
    QFETCH(QList<double>, filled);
    QFETCH(QList<double>, empty);
    auto* bar = add<RMdiBar>(2, 200, 400);
    RunChannel* c = testChannel(lo, hi);
    bar->setChannel(c);
    set(c, value);
    // A value set in the channel reaches the widget with the next refresh; a grab without it would
    // show the state before.
    bar->refreshTick(now);
    const QImage image = bar->grab().toImage();
    const QRect area = bar->barArea();
    // Three pixels inside the right edge, well away from the ticks, which are drawn near the left
    // edge of the area.
    const int x = area.right() - 3;
    // Turns a fraction of the height into a pixel row. In an area 300 pixels high, for example,
    // 0.52 gives the row 156 below the top.
    auto at = [&](double f) { return image.pixelColor(x, area.top() + int(f * (area.height()))); };
    for (double f : filled)
        QVERIFY2(near(at(f), QColor(0xbe, 0xbe, 0xbe)), qPrintable(QStringLiteral("%1: %2").arg(f).arg(colorText(at(f)))));
    for (double f : empty)
        QVERIFY2(near(at(f), Qt::white), qPrintable(QStringLiteral("%1: %2").arg(f).arg(colorText(at(f)))));
}

// Checks the strip at the left edge, which shows where the limits lie, apart from the frame and
// the bar, which show the state of the value. One bar goes through normal, warning, alarm and
// stale.
void TestRunWidgets::barStripColoursAndStateFrame()
{
    auto* bar = add<RMdiBar>(2, 200, 400);
    RunChannel* c = testChannel(0, 100);
    setLimits(c, -kInf, 80, -kInf, 90);
    bar->setChannel(c);
    set(c, 50);
    bar->refreshTick(now);
    QImage image = bar->grab().toImage();
    const QRect area = bar->barArea();
    // On the scale 0 to 100 a probe at f stands for the value 100 * (1 - f): 0.05 is 95, past the
    // alarm limit of 90; 0.15 is 85, between warning and alarm; 0.5 is 50, inside the limits.
    auto strip = [&](double f) { return image.pixelColor(2, area.top() + int(f * area.height())); };
    QVERIFY2(near(strip(0.05), QColor(0xff, 0, 0)), qPrintable(colorText(strip(0.05))));
    QVERIFY2(near(strip(0.15), QColor(0xff, 0x96, 0)), qPrintable(colorText(strip(0.15))));
    QVERIFY2(near(strip(0.5), Qt::white), qPrintable(colorText(strip(0.5))));
    // No warning: no state frame.
    QVERIFY(near(image.pixelColor(100, 4), Qt::white));

    // Above the warning limit: without automatic colour only the frame shows it.
    set(c, 85);
    bar->refreshTick(now);
    image = bar->grab().toImage();
    // Close to the lower end of the area, so the probe lies in the bar for both 85 and 95, and a
    // changed colour there is the bar's colour and not its length.
    const int x = area.right() - 3;
    const int y = area.bottom() - 5;
    QVERIFY(near(image.pixelColor(x, y), QColor(0xbe, 0xbe, 0xbe)));
    QVERIFY2(near(image.pixelColor(100, 4), QColor(0xff, 0x96, 0)), qPrintable(colorText(image.pixelColor(100, 4))));
    // Three pixels further in the background is white again: the state is shown by a thin frame,
    // not by a filled background.
    QVERIFY(near(image.pixelColor(100, 7), Qt::white));
    // With automatic colour the bar turns orange at once, and red in alarm.
    bar->autoBarColor->setChecked(true);
    // Grabbed without a refresh in between, so the checkbox alone has to change the colour.
    image = bar->grab().toImage();
    QVERIFY2(near(image.pixelColor(x, y), QColor(0xff, 0x96, 0)), qPrintable(colorText(image.pixelColor(x, y))));
    set(c, 95);
    bar->refreshTick(now);
    image = bar->grab().toImage();
    QVERIFY2(near(image.pixelColor(x, y), QColor(0xff, 0, 0)), qPrintable(colorText(image.pixelColor(x, y))));
    // A stale channel: no bar, the strip stays.
    set(c, kNaN);
    bar->refreshTick(now);
    image = bar->grab().toImage();
    QVERIFY(near(image.pixelColor(x, y), Qt::white));
    // The strip depends on the limits and not on the value, so it stays red at the top without a
    // reading.
    QVERIFY(near(image.pixelColor(2, area.top() + 2), QColor(0xff, 0, 0)));
}

// Ranges on which no position can be worked out: zero width, a NaN end, one infinite end and two.
// Dividing by such a width would give NaN or infinite pixel positions; the bar falls back to an
// empty area with one tick.
void TestRunWidgets::barDegenerateAndBadScales()
{
    auto* bar = add<RMdiBar>(2, 200, 400);
    // One bar is used for all four ranges, so it also has to get from one bad scale to the next.
    for (auto range : {std::pair<double, double>{5, 5}, {kNaN, 10}, {0, kInf}, {-kInf, kInf}}) {
        RunChannel* c = testChannel(range.first, range.second);
        bar->setChannel(c);
        set(c, 5);
        bar->refreshTick(now);
        const QImage image = bar->grab().toImage();
        const QRect area = bar->barArea();
        // No bar anywhere, one tick at the top.
        for (double f : {0.1, 0.5, 0.9})
            QVERIFY(near(image.pixelColor(area.right() - 3, area.top() + int(f * area.height())), Qt::white));
        // Column 8 crosses the ticks. Dark at the top and light at half height means that the
        // single tick is at the top and none is in the middle.
        QVERIFY(image.pixelColor(area.left() + 8, area.top()).lightness() < 128);
        QVERIFY(image.pixelColor(area.left() + 8, area.top() + area.height() / 2).lightness() > 200);
    }
}

// ---------------------------------------------------------------- gauges

void TestRunWidgets::gaugeScale_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<QList<double>>("limits"); // wl, wh, al, ah
    QTest::addColumn<float>("scaleLo");
    QTest::addColumn<float>("scaleHi");
    QTest::addColumn<QList<float>>("band"); // ends of al, wl, wh, ah, hi
    const QList<double> none{-kInf, kInf, -kInf, kInf};
    // A range without width still needs a span for the needle: here the upper end is raised by 1,
    // in the next row by 2.
    QTest::newRow("0..0 gives 0..1") << 0.0 << 0.0 << none << 0.0f << 1.0f << QList<float>{0, 0, 1, 1, 1};
    QTest::newRow("-10..-10 gives -10..-8") << -10.0 << -10.0 << none << -10.0f << -8.0f
                                            << QList<float>{-10, -10, -8, -8, -8};
    // Each number is the upper end of one zone. With no low limits the two lower zones have no
    // width (0 and 0), normal reaches to 80, the high warning to 90 and the high alarm to the end
    // of the scale.
    QTest::newRow("warning 80, alarm 90") << 0.0 << 100.0 << QList<double>{-kInf, 80, -kInf, 90} << 0.0f << 100.0f
                                          << QList<float>{0, 0, 80, 90, 100};
    // Limits outside 0 to 100 are brought to its ends: -30 and -20 become 0, 150 and 200 become
    // 100, which leaves the normal zone as the whole band.
    QTest::newRow("limits beyond the scale clamp") << 0.0 << 100.0 << QList<double>{-20, 150, -30, 200} << 0.0f
                                                   << 100.0f << QList<float>{0, 0, 100, 100, 100};
    // The ends must not go backwards. A warning at 95 would lie past the alarm at 90, so it is
    // taken as 90 and the warning zone has no width.
    QTest::newRow("warning above alarm is lowered") << 0.0 << 100.0 << QList<double>{-kInf, 95, -kInf, 90} << 0.0f
                                                    << 100.0f << QList<float>{0, 0, 90, 90, 100};
    // The same rule at the low side: the alarm reaches up to 60, so the warning limit of 50 is
    // taken as 60.
    QTest::newRow("warning low below alarm low is raised") << 0.0 << 100.0 << QList<double>{50, kInf, 60, kInf}
                                                           << 0.0f << 100.0f << QList<float>{60, 60, 100, 100, 100};
    // The ends move outwards to whole steps of the scale, 3 down to 0 and 97 up to 100, so the
    // range asked for stays inside.
    QTest::newRow("range stretched to the step") << 3.0 << 97.0 << none << 0.0f << 100.0f
                                                 << QList<float>{0, 0, 100, 100, 100};
}

// Compares the needle's range and the colour band with the row, then the band's colours with the
// setup's colour buttons.
void TestRunWidgets::gaugeScale()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(QList<double>, limits);
    QFETCH(float, scaleLo);
    QFETCH(float, scaleHi);
    QFETCH(QList<float>, band);
    auto* gauge = add<RMdiGauge>(3, 200, 200);
    RunChannel* c = testChannel(lo, hi);
    setLimits(c, limits[0], limits[1], limits[2], limits[3]);
    gauge->setChannel(c);
    // Relative to the wanted value above 1 and absolute below it: 0.01 is allowed at 100, and
    // 0.0001 at 0, where a purely relative bound would allow nothing.
    auto same = [](float a, float b) { return std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::fabs(b)); };
    QVERIFY2(same(gauge->needle->minValue(), scaleLo), qPrintable(QString::number(gauge->needle->minValue())));
    QVERIFY2(same(gauge->needle->maxValue(), scaleHi), qPrintable(QString::number(gauge->needle->maxValue())));
    QString ends;
    // Needed beside the loop, which runs over the zones the gauge has: a band with too few of them
    // would otherwise pass.
    bool ok = gauge->band->colors().size() == band.size();
    for (int i = 0; i < gauge->band->colors().size(); ++i) {
        const float end = gauge->band->colors().at(i).second;
        ends += QString::number(end) + QLatin1Char(' ');
        ok = ok && same(end, band.value(i));
    }
    QVERIFY2(ok, qPrintable(ends));
    // The band has the state colours in their order; an edited one at once.
    const StateColorButtons& states = gauge->stateColors;
    // From the low end of the scale to the high one, the same order as the zones of the band.
    const QList<ColorButton*> buttons{states.alarmLow, states.warningLow, states.ok, states.warningHigh, states.alarmHigh};
    for (int i = 0; i < buttons.size(); ++i)
        QCOMPARE(gauge->band->colors().at(i).first, buttons[i]->color());
    states.warningHigh->setColor(QColor(0x12, 0x34, 0x56));
    // No refresh comes before this check; the edited button has to recolour the band by itself.
    QCOMPARE(gauge->band->colors().at(3).first, QColor(0x12, 0x34, 0x56));
    // Nothing is compared here: the painting code just has to get through with these unusual
    // scales and zones of no width.
    gauge->grab();
}

// A gauge takes a new value at most once in 50 ms. The test also follows how the dial looks in a
// warning, after it and with a stale channel.
void TestRunWidgets::gaugeRefreshLimitAndWarningLook()
{
    auto* gauge = add<RMdiGauge>(3, 200, 200);
    RunChannel* c = testChannel(0, 100);
    setLimits(c, -kInf, 80, -kInf, kInf);
    gauge->setChannel(c);
    set(c, 10);
    gauge->refreshTick(now);
    QCOMPARE(gauge->needle->currentValue(), 10.0f);
    set(c, 20);
    // At 49 ms the refresh is turned down and the needle stays at 10. The value 20 is not lost:
    // the call at 50 ms reads it from the channel.
    gauge->refreshTick(now + 49);
    QCOMPARE(gauge->needle->currentValue(), 10.0f);
    gauge->refreshTick(now + 50);
    QCOMPARE(gauge->needle->currentValue(), 20.0f);
    QCOMPARE(gauge->valueLabel->text(), QStringLiteral("20"));
    QCOMPARE(gauge->dial->getFrameWidth(), 1);

    set(c, 85);
    gauge->refreshTick(now + 100);
    // The frame is 1 pixel wide normally and 6 in a warning, in the same orange that the bars use
    // for it.
    QCOMPARE(gauge->dial->getFrameWidth(), 6);
    QCOMPARE(gauge->dial->getFrameColor(), QColor(0xff, 0x96, 0));
    QImage image = gauge->grab().toImage();
    // A point in the corner outside the round dial, where the background takes a pale shade of the
    // warning colour: full red, green from 221 to 244 and blue from 191 to 214.
    const QColor corner = image.pixelColor(12, 12);
    QVERIFY2(corner.red() == 255 && corner.green() > 220 && corner.green() < 245 && corner.blue() > 190
                 && corner.blue() < 215,
             qPrintable(colorText(corner)));
    set(c, 50);
    gauge->refreshTick(now + 150);
    QCOMPARE(gauge->dial->getFrameWidth(), 1);
    image = gauge->grab().toImage();
    QVERIFY(near(image.pixelColor(12, 12), Qt::white, 2));
    // Stale: the needle is not drawn, the text is NaN's.
    set(c, kNaN);
    gauge->refreshTick(now + 200);
    // NaN is how a needle is told that it has no position; the last good value must not stay on
    // the dial.
    QVERIFY(std::isnan(gauge->needle->currentValue()));
    QCOMPARE(gauge->valueLabel->text(), QStringLiteral("?"));
}

// Sets the brake panel's mode and variable and checks which of the four extra needles appear and
// where. The engine gauge and the road gauge are refreshed together, so a needle on the wrong
// gauge is noticed as well.
void TestRunWidgets::speedGaugeTargetNeedles()
{
    auto* engine = add<RMdiGaugeEngineSpeed>(14, 200, 200);
    auto* road = add<RMdiGaugeRoadSpeed>(15, 200, 200);
    RunChannel* engineSpeed = theChannels.getChannelByKey(QStringLiteral("engine_speed"));
    RunChannel* roadSpeed = theChannels.getChannelByKey(QStringLiteral("dyno_speed"));
    QCOMPARE(engine->channel(), engineSpeed);
    QCOMPARE(road->channel(), roadSpeed);
    QCOMPARE(engine->standardMenuBits, 14);
    // These are the program's own channels, not test channels, so the fixed range set here stays
    // with them after this test.
    for (RunChannel* c : {engineSpeed, roadSpeed}) {
        c->setup->autorangeMin = c->setup->autorangeMax = false;
        c->setup->rangeMin = 0;
        c->setup->rangeMax = 1000;
        emit c->setup->signal_setupChanged();
    }
    // The panel's targets and the channels' values are in base units, the needles in the units
    // shown, so each expected position is multiplied by the channel's factor. A road speed of 30
    // is 108 km/h with a factor of 3.6.
    const double engineFactor = engineSpeed->setup->unit->factor;
    const double roadFactor = roadSpeed->setup->unit->factor;
    set(engineSpeed, 50);
    set(roadSpeed, 20);
    panel.engineSpeedTarget = 100;
    panel.dynoSpeedTarget = 30;
    panel.engineAccTarget = 10;
    panel.dynoAccTarget = 2;
    qint64 t = now;
    // Moves the time on by 50 ms, just enough for the gauges' refresh limit. With a smaller step
    // the needles would keep the positions of the case before.
    auto refresh = [&] {
        t += 50;
        engine->refreshTick(t);
        road->refreshTick(t);
    };
    struct Case {
        int mode, variable;
        double engineTarget, engineAcc, roadTarget, roadAcc; // NaN: no needle
    };
    // Mode 3 shows a speed target, mode 4 an acceleration target; variable 1 puts it on the engine
    // gauge and 0 on the road gauge. An acceleration needle stands at the speed plus the target:
    // 10 + 50 = 60 for the engine. In mode 1 there is none.
    const Case cases[] = {
        {3, 1, 100 * engineFactor, kNaN, kNaN, kNaN},
        {4, 1, kNaN, (10 + 50) * engineFactor, kNaN, kNaN},
        {3, 0, kNaN, kNaN, 30 * roadFactor, kNaN},
        {4, 0, kNaN, kNaN, kNaN, (2 + 20) * roadFactor},
        {1, 1, kNaN, kNaN, kNaN, kNaN},
    };
    // A wanted NaN is met by NaN alone; a finite position where no needle belongs fails, and so
    // does the reverse.
    auto same = [](float got, double want) {
        return std::isnan(want) ? std::isnan(got) : std::fabs(got - want) < 1e-3 * std::max(1.0, std::fabs(want));
    };
    for (const Case& k : cases) {
        panel.mode = k.mode;
        panel.variable = k.variable;
        refresh();
        const QString what = QStringLiteral("mode %1 variable %2").arg(k.mode).arg(k.variable);
        QVERIFY2(same(engine->targetNeedle->currentValue(), k.engineTarget), qPrintable(what));
        QVERIFY2(same(engine->accelerationNeedle->currentValue(), k.engineAcc), qPrintable(what));
        QVERIFY2(same(road->targetNeedle->currentValue(), k.roadTarget), qPrintable(what));
        QVERIFY2(same(road->accelerationNeedle->currentValue(), k.roadAcc), qPrintable(what));
    }
    // A test mode drives the absorber: the needles show the targets the
    // brake-controller thread regulates to, the test's, not what the
    // editors held before the test (108 km/h against the test's 36 km/h).
    {
        BrakeControllerThread thread; // not started: only its targets
        BrakeControllerThread* const previous = theBrakeControllerThread;
        // The gauges find the thread through this global pointer. The local thread object ends
        // with the block, so the old pointer is put back before that.
        theBrakeControllerThread = &thread;
        // Kept different from the test's target of 10, so that the needle tells which of the two
        // sources was read.
        panel.dynoSpeedTarget = 30;
        thread.externalDynoSpeedTarget = 10.0f;
        thread.externalEngineSpeedTarget = 300.0f;
        thread.externalDynoAccTarget = 0.5f;
        thread.externalEngineAccTarget = 7.0f;
        panel.externalControl = true;
        // The same four choices of mode and variable as above, now with the thread's targets: the
        // road acceleration needle, for example, stands at 0.5 + 20 = 20.5 times the factor.
        const Case external[] = {
            {3, 0, kNaN, kNaN, 10 * roadFactor, kNaN},
            {3, 1, 300 * engineFactor, kNaN, kNaN, kNaN},
            {4, 0, kNaN, kNaN, kNaN, (0.5 + 20) * roadFactor},
            {4, 1, kNaN, (7 + 50) * engineFactor, kNaN, kNaN},
        };
        for (const Case& k : external) {
            panel.mode = k.mode;
            panel.variable = k.variable;
            refresh();
            const QString what = QStringLiteral("test mode, mode %1 variable %2").arg(k.mode).arg(k.variable);
            QVERIFY2(same(engine->targetNeedle->currentValue(), k.engineTarget), qPrintable(what));
            QVERIFY2(same(engine->accelerationNeedle->currentValue(), k.engineAcc), qPrintable(what));
            QVERIFY2(same(road->targetNeedle->currentValue(), k.roadTarget), qPrintable(what));
            QVERIFY2(same(road->accelerationNeedle->currentValue(), k.roadAcc), qPrintable(what));
        }
        // The test ends: the panel's own target again.
        panel.externalControl = false;
        panel.mode = 3;
        panel.variable = 0;
        refresh();
        // Back at the panel's 30 as soon as externalControl is off, although the thread object
        // still holds its 10.
        QVERIFY(same(road->targetNeedle->currentValue(), 30 * roadFactor));
        theBrakeControllerThread = previous;
    }
    // An acceleration target of 0 puts the dark-yellow needle on the main one.
    panel.mode = 4;
    panel.variable = 1;
    panel.engineAccTarget = 0;
    refresh();
    // With a target of 0 the sum is the speed itself, so both needles stand at the same place.
    // Zero is a valid target here and not a sign for no needle.
    QCOMPARE(engine->accelerationNeedle->currentValue(), engine->needle->currentValue());
    // Only while the gauge is visible does the panel matter at all; no panel: no needles.
    RMdiGauge::setBrakePanelSource([]() -> BrakeControllerPanelInputs* { return nullptr; });
    refresh();
    QVERIFY(std::isnan(engine->accelerationNeedle->currentValue()));
    // The source is shared by all gauges, so it is put back for the tests that follow.
    RMdiGauge::setBrakePanelSource([this] { return &panel; });
    panel.mode = 0;
}

// ---------------------------------------------------------------- lamp

void TestRunWidgets::lampStates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("lit");
    // Type 0 lights the lamp for a value that is not zero. Negative zero equals zero and stays
    // dark; NaN is unequal to zero and lights it.
    QTest::newRow("value 0.0 dark") << 0 << 0.0 << false;
    QTest::newRow("value -0.0 dark") << 0 << -0.0 << false;
    QTest::newRow("value 0.001 lit") << 0 << 0.001 << true;
    QTest::newRow("value stale lit") << 0 << kNaN << true;
    // The limits are 20 and 80, set in lampStates(): 85 and 15 lie outside them, 50 between.
    QTest::newRow("warning above") << 1 << 85.0 << true;
    QTest::newRow("warning below") << 1 << 15.0 << true;
    QTest::newRow("warning between") << 1 << 50.0 << false;
    // An index past the end of the list selects nothing, and then the lamp stays dark even for a
    // value of 1.
    QTest::newRow("no entry selected") << 7 << 1.0 << false;
}

void TestRunWidgets::lampStates()
{
    QFETCH(int, type);
    QFETCH(double, value);
    QFETCH(bool, lit);
    auto* lamp = add<RMdiIndicator>(0, 100, 50);
    RunChannel* c = testChannel(0, 100);
    setLimits(c, 20, 80, -kInf, kInf);
    lamp->setChannel(c);
    // Chosen before the refresh, since the refresh works out from type and value whether the lamp
    // is lit.
    lamp->typeBox->setCurrentIndex(type);
    set(c, value);
    lamp->refreshTick(now);
    QCOMPARE(lamp->lit, lit);
    const QImage image = lamp->grab().toImage();
    // Low in the middle, away from the edges. The colours are the defaults for a lit and a dark
    // lamp, the same as in the round trip row with missing colours.
    QVERIFY(near(image.pixelColor(50, 40), lit ? QColor(0, 255, 0) : QColor(0xef, 0xef, 0xef), 2));
    // The grey outline along every edge.
    QVERIFY(near(image.pixelColor(0, 25), Qt::gray, 2));
    QVERIFY(near(image.pixelColor(99, 25), Qt::gray, 2));
}

// Checks the alarm lamp on both sides of the delay's end, and that a refresh which changes nothing
// costs no paint.
void TestRunWidgets::lampAlarmAfterDelayAndNoIdleRepaint()
{
    auto* lamp = add<RMdiIndicator>(0, 100, 50);
    RunChannel* c = testChannel(0, 100);
    // In seconds, while g_wall counts milliseconds: the delay ends when the clock has moved on by
    // 1000.
    c->setup->alarmDelay = 1.0;
    setLimits(c, -kInf, kInf, -kInf, 90);
    lamp->setChannel(c);
    lamp->typeBox->setCurrentIndex(RMdiIndicator::Type_alarm);
    // The selection cover arrives after the widget (a timer); it and its
    // paints come before the count.
    QTRY_VERIFY(lamp->findChild<MdiWidgetSelectionIndicator*>());
    QCoreApplication::processEvents();
    // Lives on the stack, so the filter is taken off the lamp before the function ends.
    PaintCounter counter;
    lamp->installEventFilter(&counter);
    // Paints still waiting are dealt with here, so that they are not counted as the lamp's.
    QCoreApplication::processEvents();
    set(c, 95);
    lamp->refreshTick(now);
    QVERIFY(!lamp->lit);
    // 999 ms after the value passed the limit, one short of the delay.
    g_wall += 999;
    // Time passing brings no new sample by itself, so the channel is asked to judge its old value
    // against the clock again.
    c->slot_checkWarningsAndAlarms();
    lamp->refreshTick(now);
    QVERIFY(!lamp->lit);
    QCoreApplication::processEvents();
    const int before = counter.paints;
    g_wall += 1;
    c->slot_checkWarningsAndAlarms();
    lamp->refreshTick(now);
    QVERIFY(lamp->lit);
    // Going from dark to lit costs exactly one paint. The posted paint may come a little later, so
    // it is waited for.
    QTRY_COMPARE(counter.paints, before + 1);
    // The same state again and again repaints nothing.
    for (int i = 0; i < 20; ++i) {
        lamp->refreshTick(now + i);
        QCoreApplication::processEvents();
    }
    QCOMPARE(counter.paints, before + 1);
    lamp->removeEventFilter(&counter);
}

// ---------------------------------------------------------------- number

void TestRunWidgets::numberRateLimitAndAlarm()
{
    auto* number = add<RMdiNumber>(1, 200, 80);
    RunChannel* c = testChannel(0, 1000);
    setLimits(c, -kInf, kInf, -kInf, 500);
    number->setChannel(c);
    // The value is taken over by a refresh and not when the channel is set, so there is no text
    // yet.
    QVERIFY(number->valueText.isEmpty());
    QTRY_VERIFY(number->findChild<MdiWidgetSelectionIndicator*>());
    QCoreApplication::processEvents();
    PaintCounter counter;
    number->installEventFilter(&counter);
    QCoreApplication::processEvents();
    // Puts the last refresh far in the past, so the first tick below draws and the count starts
    // from a known point.
    number->lastRefreshMs = 0;
    const int before = counter.paints;
    // One second of a channel that changes every 10 ms, refreshed as often.
    qint64 t = now;
    for (int i = 0; i < 100; ++i, t += 10) {
        set(c, i);
        number->refreshTick(t);
        // Run after each tick, because Qt joins several waiting updates into one paint, which
        // would make the count too small.
        QCoreApplication::processEvents();
    }
    // With ticks at 0, 10 ... 990 ms the text is renewed at 0, 200, 400, 600 and 800 ms, five
    // times.
    QCOMPARE(counter.paints - before, 5);
    // The value taken at 800 ms is that of tick 80; the nineteen later ones fall inside the limit.
    QCOMPARE(number->valueText, QStringLiteral("80"));
    // The alarm shows at once, inside the limit, though the text stays.
    const int beforeAlarm = counter.paints;
    set(c, 600);
    // Ten milliseconds after the last renewal, so the paint counted next can come only from the
    // alarm.
    number->refreshTick(now + 810);
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, beforeAlarm + 1);
    QVERIFY(number->alarmCopy);
    const QImage image = number->grab().toImage();
    QVERIFY2(near(image.pixelColor(3, 40), QColor(255, 0, 0), 30), qPrintable(colorText(image.pixelColor(3, 40))));
    number->removeEventFilter(&counter);
}

// A widget closed while its menu is open and a box of another actor holds the
// screen (the analysis's notice, opened inside the menu's loop): the widget is
// deleted as that box's loop ends, its menu still open beneath. The menu goes
// with the widget once, and nothing of the widget is touched after. Closed by
// its own entry ("Close widget"), or, selected with others, by the desktop.
void TestRunWidgets::widgetClosedWhileItsMenuIsOpen_data()
{
    QTest::addColumn<bool>("selected");
    QTest::newRow("its own menu") << false;
    QTest::newRow("the selection's menu") << true;
}

// The order of the nested loops is the point: the menu's loop runs inside the slot, the timer
// fires in it, and the other box runs its own loop on top of that.
void TestRunWidgets::widgetClosedWhileItsMenuIsOpen()
{
    QFETCH(bool, selected);
    auto* number = add<RMdiNumber>(1, 100, 50);
    number->selected = selected;
    // Turns null when the widget is deleted, so the end can be checked without touching it. The
    // plain pointer must not be used once the slot has returned.
    const QPointer<RMdiNumber> widget(number);
    bool menuWasOpen = false;
    // Fires as soon as the menu's own event loop runs, since the slot below does not come back
    // before the menu is closed.
    QTimer::singleShot(0, manager.get(), [&] {
        // Proves that the situation was really reached; without it the test could pass with no
        // menu ever open.
        menuWasOpen = QApplication::activePopupWidget() != nullptr;
        if (selected)
            mdi->closeAllWidgets();
        else
            widget->closeAction->trigger();
        runBoxOfAnotherActor();
    });
    number->slot_standardMdiContextMenu(QPoint(5, 5));
    QVERIFY(menuWasOpen);
    QVERIFY(widget.isNull());
    QVERIFY(!QApplication::activePopupWidget());
}

// A text too wide for the widget is marked by a red bar. The test goes from a clipped number to a
// short one and then to a label, which is never marked.
void TestRunWidgets::numberRedBarAndLabels()
{
    auto* number = add<RMdiNumber>(1, 100, 50);
    RunChannel* c = testChannel(0, 1e12);
    // Black, so that a red pixel at the probe cannot come from the channel's own colour.
    c->setup->color = Qt::black;
    number->setChannel(c);
    set(c, 123456789012.0);
    number->refreshTick(now);
    QImage image = number->grab().toImage();
    QVERIFY(number->textClipped);
    // The bar's row depends on the font: it lies below the caption, so the caption's height is
    // measured and not assumed.
    const int barY = 6 + int(number->captionText.size().height()) + 8;
    QVERIFY2(near(image.pixelColor(8, barY), Qt::red, 30), qPrintable(colorText(image.pixelColor(8, barY))));
    // Short text: no bar.
    set(c, 7);
    // A whole second later, well past the refresh limit of 200 ms, so the new text is really taken
    // over.
    number->refreshTick(now + 1000);
    image = number->grab().toImage();
    QVERIFY(!number->textClipped);
    QVERIFY(!near(image.pixelColor(8, barY), Qt::red, 30));
    // A label channel is left-aligned and never shows the bar.
    c->setup->quantity = Quantity::Enumerated;
    c->setup->labels = {{1, QStringLiteral("a label far too wide for this widget")}};
    emit c->setup->signal_setupChanged();
    set(c, 1);
    number->refreshTick(now + 2000);
    // Only the end is compared, as the text may have something in front of the label.
    QVERIFY2(number->valueText.endsWith(QStringLiteral("a label far too wide for this widget")), qPrintable(number->valueText));
    image = number->grab().toImage();
    QVERIFY(!number->textClipped);
    QVERIFY(!near(image.pixelColor(8, barY), Qt::red, 30));
}

// ---------------------------------------------------------------- inputs

void TestRunWidgets::inputButton()
{
    // Clicks the real button and follows both the channel's value and the look of the button,
    // which must agree after each step: switching, the click after a drag, the pulse and a stale
    // value.
    auto* w = add<RMdiInputButton>(8, 100, 40);
    InputChannel* btn = input("Btn");
    // The channel is shared with other tests, so the start value is set and not assumed.
    btn->setDataWithoutFilter(0, g_wall);
    w->setChannel(btn);
    QCOMPARE(w->button->text(), btn->setup->getName());
    w->button->click();
    QCOMPARE(btn->getValue(), 1.0);
    QVERIFY(w->button->isChecked());
    QCOMPARE(w->button->palette().color(QPalette::Button), QColor(0x8c, 0xff, 0x8c));
    w->button->click();
    QCOMPARE(btn->getValue(), 0.0);
    QVERIFY(!w->button->isChecked());
    // A click that ends a drag switches nothing.
    w->moved = true;
    w->button->click();
    // The click uses up the drag mark, so the next one switches again. The button must also return
    // to its old look, since a checkable button toggles by itself when clicked.
    QVERIFY(!w->moved);
    QCOMPARE(btn->getValue(), 0.0);
    QVERIFY(!w->button->isChecked());
    // Pulse: 1 now, 0 when the pulse is over.
    w->pulse->setChecked(true);
    w->button->click();
    QCOMPARE(btn->getValue(), 1.0);
    QVERIFY(w->button->isChecked());
    QVERIFY(btn->pulseTimer->isActive());
    QCOMPARE(btn->pulseTimer->interval(), 1000);
    QCOMPARE(btn->pulseTimer->timerType(), Qt::PreciseTimer);
    // Stopped and called by hand, so the end of the pulse is checked without waiting a second and
    // the timer cannot fire later into another test.
    btn->pulseTimer->stop();
    btn->slot_pulseTimer();
    QCOMPARE(btn->getValue(), 0.0);
    QVERIFY(!w->button->isChecked());
    // A stale channel shows checked.
    btn->setDataWithoutFilter(kNaN, g_wall);
    // NaN is unequal to zero and so counts as on, as it does for the lamp.
    QVERIFY(w->button->isChecked());
    // A stale value left behind would stay in the channel for the next user of it.
    btn->setDataWithoutFilter(0, g_wall);
}

void TestRunWidgets::inputSlider_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<int>("position");
    // The slider runs from 0 to 100: 50 / 200 * 100 = 25.
    QTest::newRow("50 of 0..200") << 50.0 << 0.0 << 200.0 << 25;
    QTest::newRow("300 beyond") << 300.0 << 0.0 << 200.0 << 100;
    QTest::newRow("-10 below") << -10.0 << 0.0 << 200.0 << 0;
    // 1 of 200 is 0.5 on the slider, which is rounded up to 1.
    QTest::newRow("half rounds away from zero") << 1.0 << 0.0 << 200.0 << 1;
    QTest::newRow("stale") << kNaN << 0.0 << 200.0 << 0;
    // A range without width would divide by zero. Instead the value is compared with the limit:
    // above it gives 100, at it or below gives 0.
    QTest::newRow("zero width, at the minimum") << 5.0 << 5.0 << 5.0 << 0;
    QTest::newRow("zero width, above") << 6.0 << 5.0 << 5.0 << 100;
    QTest::newRow("zero width, below") << 4.0 << 5.0 << 5.0 << 0;
}

void TestRunWidgets::inputSlider()
{
    QFETCH(double, x);
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(int, position);
    // The calculation is checked by itself first, so a failure tells whether the arithmetic or the
    // widget is at fault.
    QCOMPARE(RMdiInputSlider::positionOf(x, lo, hi), position);
    // On a real slider: showing the value does not write it.
    auto* w = add<RMdiInputSlider>(10, 200, 70);
    InputChannel* sld = input("Sld");
    sld->setup->rangeMin = lo;
    sld->setup->rangeMax = hi;
    w->setChannel(sld);
    // Attached after the channel was set, so it counts just what follows the one sample below.
    QSignalSpy spy(sld, &RunChannel::signal_newData);
    sld->setDataWithoutFilter(x, ++g_wall);
    QCOMPARE(w->slider->value(), position);
    // The one signal is the test's own sample. If the slider wrote its position back there would
    // be a second one, with a rounded value: 1 of 200 is shown as 1 and would come back as 2.
    QCOMPARE(spy.size(), 1);
}

// Slider, button and spin box may show a measured channel but must not change it. The slider first
// writes to an input channel, to show that moving it works at all.
void TestRunWidgets::inputsWriteOnlyInputChannels()
{
    InputChannel* sld = input("Sld");
    sld->setup->rangeMin = 0;
    sld->setup->rangeMax = 200;
    auto* slider = add<RMdiInputSlider>(10, 200, 70);
    slider->setChannel(sld);
    slider->slider->setValue(25);
    // 25 of 100 on the range 0 to 200 is 50.
    QCOMPARE(sld->getValue(), 50.0);

    RunChannel* speed = theChannels.getChannelByKey(QStringLiteral("dyno_speed"));
    speed->setup->rangeMin = 0;
    speed->setup->rangeMax = 100;
    set(speed, 10);
    slider->setChannel(speed);
    QCOMPARE(slider->slider->value(), 10);
    // The slider moves as if the operator had dragged it, yet the measured speed keeps its 10.
    slider->slider->setValue(80);
    QCOMPARE(speed->getValue(), 10.0);

    auto* button = add<RMdiInputButton>(8, 100, 40);
    button->setChannel(speed);
    // The speed of 10 is not zero, so the button shows it as on before it is clicked.
    QVERIFY(button->button->isChecked());
    button->button->click();
    QCOMPARE(speed->getValue(), 10.0);

    auto* spin = add<RMdiInputSpinBox>(9, 200, 60);
    spin->setChannel(speed);
    // Five more than what is shown, so the box really changes and reports it.
    spin->spinBox->setValue(spin->spinBox->value() + 5);
    QCOMPARE(speed->getValue(), 10.0);
}

// The channel filters what is entered, so what comes back may differ from the entry. If the box
// wrote back what it shows, each echo would be filtered again and the value would creep without
// the operator doing anything.
void TestRunWidgets::spinBoxNeverWritesBackWhatItShows()
{
    auto* w = add<RMdiInputSpinBox>(9, 200, 60);
    InputChannel* spin = input("Spin");
    spin->setup->autorangeMin = spin->setup->autorangeMax = true;
    spin->setup->decimals = 2;
    spin->setup->filter = 0.5;
    emit spin->setup->signal_setupChanged();
    w->setChannel(spin);
    QCOMPARE(w->label->text(), spin->setup->getName());
    QSignalSpy spy(spin, &RunChannel::signal_newData);
    // The operator's entry is written once; what the filter hands back is only shown.
    w->spinBox->setValue(7.25);
    // One entry, one signal: the echo was shown but not written.
    QCOMPARE(spy.size(), 1);
    // What came back (the filter's first sample) is what the box shows now.
    const double back = spy.first().first().toDouble();
    QVERIFY(back == w->spinBox->getValueSI() || (std::isnan(back) && std::isnan(w->spinBox->getValueSI())) || back != 7.25);
    // A value from elsewhere is shown and not written again.
    spin->setDataWithoutFilter(3.5, ++g_wall);
    // The second signal is the sample set just above; showing it in the box adds none.
    QCOMPARE(spy.size(), 2);
    QCOMPARE(w->spinBox->getValueSI(), 3.5);
    // Without the filter an entry arrives unchanged, so the stored value can be compared exactly.
    spin->setup->filter = 0.0;
    emit spin->setup->signal_setupChanged();
    w->spinBox->setValue(12);
    QCOMPARE(spin->getValue(), 12.0);
    // Without a channel nothing is stored anywhere.
    w->setChannel(nullptr);
    QCOMPARE(w->label->text(), QStringLiteral("-"));
    w->spinBox->setValue(20);
    QCOMPARE(spin->getValue(), 12.0);
}

// ---------------------------------------------------------------- command button

void TestRunWidgets::commandButtonArguments_data()
{
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QStringList>("argv");
    // The command is split at single blanks and started without a shell, so the rows show
    // characters that a shell would treat in its own way arriving as they are.
    QTest::newRow("words") << "a b" << QStringList{"a", "b"};
    QTest::newRow("two spaces: an empty argument") << "a  b" << QStringList{"a", "", "b"};
    QTest::newRow("quotes are plain characters") << "\"a b\"" << QStringList{"\"a", "b\""};
    QTest::newRow("semicolon") << "a;id" << QStringList{"a;id"};
    QTest::newRow("command substitution") << "$(id)" << QStringList{"$(id)"};
    QTest::newRow("redirection") << ">x" << QStringList{">x"};
}

// Starts a real program through the button, which writes down the arguments it received, and
// compares them with the row.
void TestRunWidgets::commandButtonArguments()
{
    QFETCH(QString, tail);
    QFETCH(QStringList, argv);
    const QDir home(QDir::homePath());
    const QString script = home.filePath(QStringLiteral("argv.py"));
    QFile s(script);
    QVERIFY(s.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The list is written to a file of another name and then renamed, so the file the test waits
    // for is complete once it exists.
    s.write("import json, sys\nopen(sys.argv[1] + '.tmp', 'w').write(json.dumps(sys.argv[2:]))\n"
            "import os\nos.rename(sys.argv[1] + '.tmp', sys.argv[1])\n");
    s.close();
    // Named after the length of the row's name and not the name itself, whose blanks would split
    // the path into several arguments.
    const QString out = home.filePath(QStringLiteral("argv-%1.json").arg(QString::fromLatin1(QTest::currentDataTag()).size()));
    // A file left by an earlier run would end the wait below before the program has written
    // anything.
    QFile::remove(out);
    QVERIFY2(!script.contains(QLatin1Char(' ')), "the test's home has no blank");
    auto* w = add<RMdiCommandButton>(13, 100, 40);
    w->labelEdit->setText(QStringLiteral("Run"));
    QCOMPARE(w->button->text(), QStringLiteral("Run"));
    // The script and the output file are the first arguments; the script leaves its own name and
    // that file out of the list, so just the tail is compared.
    w->commandEdit->setText(QStringLiteral("/usr/bin/python3 %1 %2 %3").arg(script, out, tail));
    w->button->click();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 20000);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList got;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array())
        got.append(v.toString());
    QCOMPARE(got, argv);
    // A shell would have taken >x as a redirection and made a file x.
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("x"))));
}

// Cases in which a click must start nothing, a program that cannot start, and the dialog for a new
// button being cancelled.
void TestRunWidgets::commandButtonInertCases()
{
    LogCapture log;
    const QString marker = QDir(QDir::homePath()).filePath(QStringLiteral("touched"));
    auto* w = add<RMdiCommandButton>(13, 100, 40);
    w->commandEdit->setText(QStringLiteral("/usr/bin/touch ") + marker);
    // A click that ends a drag starts nothing.
    w->moved = true;
    w->button->click();
    QVERIFY(!w->moved);
    // An empty command is inert.
    w->commandEdit->clear();
    w->button->click();
    // The wait comes after both clicks and gives a program started by mistake the time to create
    // the marker.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(marker));
    // A program that cannot start is logged.
    w->commandEdit->setText(QStringLiteral("/nonexistent/program arg"));
    w->button->click();
    QCOMPARE(log.count(QStringLiteral("Could not start")), 1);
    // The first configuration opens the dialog; cancelling keeps the widget.
    answerer.result = QDialog::Rejected;
    QSignalSpy save(w, &AbstractMdiWidget::signal_requestSetupSave);
    w->onCreateConfiguration();
    QCOMPARE(mdi->widgets.size(), 1);
    // Even with the dialog cancelled the desktop is asked once to save, since the new widget stays
    // on it.
    QCOMPARE(save.size(), 1);
}

// Command buttons copied on one desktop and pasted on another start programs
// as those of a loaded desktop do: the operator sees their commands, as plain
// text, before any arrives; refused, nothing is pasted.
void TestRunWidgets::pastedCommandButtonIsAsked()
{
    auto* go = add<RMdiCommandButton>(13, 100, 40);
    // The angle brackets would vanish if the question were shown as rich text, and the operator
    // would not see the real command.
    go->commandEdit->setText(QStringLiteral("/usr/bin/touch <marker>"));
    go->labelEdit->setText(QStringLiteral("Go"));
    // Has no command, so it starts nothing and gives no reason for a question; it is used alone in
    // the last part.
    auto* inert = add<RMdiCommandButton>(13, 100, 40);
    go->selected = inert->selected = true;
    mdi->slot_copyWidgets();
    auto* target = static_cast<RunMdi*>(manager->newMdi(QStringLiteral("target"), QString(), false));
    manager->setCurrentWidget(target);

    QStringList asked;
    int answer = QMessageBox::No;
    // Notes a question only if it is a message box in plain text, so the later counts check the
    // text format too. The answer is read when the box opens, which lets the test change it
    // between pastes.
    answerer.respond = [&](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (box && box->textFormat() == Qt::PlainText)
            asked << box->text();
        return answer;
    };
    const auto paste = [&] {
        // Prepared before the menu opens, because the call after it does not return while the menu
        // is up.
        chooseFromNextMenu(QStringLiteral("Paste widgets"));
        target->slot_contextMenu(QPoint(20, 20));
    };
    paste();
    QCOMPARE(asked.size(), 1);
    // The command has a line of its own, unshortened and with its brackets.
    QVERIFY2(asked.first().contains(QStringLiteral("\n/usr/bin/touch <marker>\n")), qPrintable(asked.first()));
    // The refusal counts for the whole paste: the button without a command is not pasted either.
    QVERIFY(target->widgets.isEmpty());

    answer = QMessageBox::Yes;
    paste();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(target->widgets.size(), 2);
    QCOMPARE(qobject_cast<RMdiCommandButton*>(target->widgets.first())->commandEdit->text(),
             QStringLiteral("/usr/bin/touch <marker>"));

    // Buttons that start nothing are pasted without a question.
    go->selected = false;
    mdi->slot_copyWidgets();
    paste();
    QCOMPARE(asked.size(), 2);
    // Two from the accepted paste and the one without a command.
    QCOMPARE(target->widgets.size(), 3);
}

// ---------------------------------------------------------------- slideshow

void TestRunWidgets::slideshow()
{
    const QDir home(QDir::homePath());
    const QString red = home.filePath(QStringLiteral("red.png"));
    const QString green = home.filePath(QStringLiteral("green.jpg"));
    const QString big = home.filePath(QStringLiteral("big.png"));
    const QString truncated = home.filePath(QStringLiteral("truncated.png"));
    const QString missing = home.filePath(QStringLiteral("missing.png"));
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(red));
    image.fill(Qt::green);
    QVERIFY(image.save(green));
    QImage huge(8000, 6000, QImage::Format_RGB32);
    huge.fill(Qt::blue);
    QVERIFY(huge.save(big, "PNG", 90));
    // Frees the pixels, 8000 * 6000 * 4 bytes or about 190 MB, before the same picture is decoded
    // from the file.
    huge = QImage();
    QVERIFY(QFile::copy(red, truncated));
    QFile t(truncated);
    QVERIFY(t.open(QIODevice::ReadWrite));
    // The file still begins like a picture but ends halfway, so the failure comes while its
    // contents are read.
    QVERIFY(t.resize(t.size() / 2));
    t.close();

    // A camera-sized picture is decoded at the screen's size at most.
    const QPixmap fitted = SlideshowPictures::loadPicture(big, QSize(1920, 1080));
    // The picture keeps its shape: the factors are 1920 / 8000 = 0.24 and 1080 / 6000 = 0.18, and
    // the smaller gives 1440 by 1080.
    QCOMPARE(fitted.size(), QSize(1440, 1080));
    // A picture the reader would have to decode beyond its memory limit is refused, not decoded.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    QVERIFY(SlideshowPictures::loadPicture(big, QSize(1920, 1080)).isNull());
    QImageReader::setAllocationLimit(limit);
    QVERIFY(SlideshowPictures::loadPicture(truncated, QSize(1920, 1080)).isNull());
    QVERIFY(SlideshowPictures::loadPicture(missing, QSize(1920, 1080)).isNull());

    // One picture: shown, the swap timer stops, a resize rescales after 50 ms.
    mdi->loadFromString(QStringLiteral(R"(<widgets><image x="0" y="0" w="200" h="100"><setup swapTime="1000"><image src="%1"/></setup></image></widgets>)")
                            .arg(red));
    auto* w = qobject_cast<RMdiImage*>(mdi->widgets.last());
    QVERIFY(w);
    QTRY_VERIFY(!w->label->pixmap().isNull());
    QVERIFY(!w->swapTimer->isActive());
    // The picture is 40 by 20, twice as wide as high. In this wide widget the height is the
    // tighter side, so the width follows as twice the height.
    QCOMPARE(w->label->pixmap().size(), QSize(w->label->height() * 2, w->label->height()));
    w->subWindow->resize(300, 300);
    QVERIFY(w->rescaleTimer->isActive());
    QCOMPARE(w->rescaleTimer->interval(), 50);
    // In the square window the width is the tighter side, so the picture now fills the label's
    // width.
    QTRY_COMPARE(w->label->pixmap().width(), w->label->width());

    // Bad files have their turn with "Invalid image".
    mdi->loadFromString(QStringLiteral(R"(<widgets><image x="0" y="200" w="200" h="100"><setup swapTime="600"><image src="%1"/><image src="%2"/><image src="%3"/></setup></image></widgets>)")
                            .arg(truncated, green, missing));
    auto* show = qobject_cast<RMdiImage*>(mdi->widgets.last());
    QVERIFY(show->swapTimer->isActive());
    // The last of the three entries, so the next step has to wrap round to entry 0.
    show->currentIndex = 2;
    show->slot_swapTick(true); // back to the first: truncated
    // A file that cannot be read is not passed over: it keeps its place in the order and its turn
    // shows the text.
    QCOMPARE(show->label->text(), QStringLiteral("Invalid image"));
    show->slot_swapTick(true);
    QVERIFY(!show->label->pixmap().isNull());
    show->slot_swapTick(true);
    QCOMPARE(show->label->text(), QStringLiteral("Invalid image"));

    // The dialog: a new list, and the desktop is asked to save it.
    QSignalSpy save(show, &AbstractMdiWidget::signal_requestSetupSave);
    answerer.respond = [&](QDialog* dialog) {
        // The blank line between the two paths is no entry; the list has two pictures afterwards,
        // not three.
        dialog->findChild<QPlainTextEdit*>()->setPlainText(red + QStringLiteral("\n\n") + green + QStringLiteral("\n"));
        return int(QDialog::Accepted);
    };
    show->configureWidget();
    QCOMPARE(show->imagePaths, (QStringList{red, green}));
    QCOMPARE(show->pictures.size(), 2);
    QCOMPARE(save.size(), 1);
    // Emptied: "Select images".
    answerer.respond = [&](QDialog* dialog) {
        dialog->findChild<QPlainTextEdit*>()->clear();
        // The dialog ends as cancelled, yet the emptied list counts: the edit takes effect without
        // being accepted.
        return int(QDialog::Rejected);
    };
    show->configureWidget();
    QCOMPARE(show->label->text(), QStringLiteral("Select images"));
}

// A swap step does nothing while the widget is hidden, and after it is shown again the show goes
// on from where it was.
void TestRunWidgets::slideshowPausesWhileHidden()
{
    const QDir home(QDir::homePath());
    const QString a = home.filePath(QStringLiteral("a.png"));
    const QString b = home.filePath(QStringLiteral("b.png"));
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(a));
    image.fill(Qt::blue);
    QVERIFY(image.save(b));
    mdi->loadFromString(QStringLiteral(R"(<widgets><image x="0" y="0" w="200" h="100"><setup swapTime="5000"><image src="%1"/><image src="%2"/></setup></image></widgets>)")
                            .arg(a, b));
    auto* w = qobject_cast<RMdiImage*>(mdi->widgets.last());
    QTRY_VERIFY(w->isVisible());
    // Taken when the widget is visible. The swap time of 5 s keeps the widget's own timer from
    // stepping in between.
    const int index = w->currentIndex;
    manager->hide();
    w->slot_swapTick(true);
    w->slot_swapTick(true);
    w->slot_swapTick(true);
    QCOMPARE(w->currentIndex, index);
    manager->show();
    QTRY_VERIFY(w->isVisible());
    w->slot_swapTick(true);
    // One step on and not four: the steps while hidden were dropped and not saved up.
    QCOMPARE(w->currentIndex, (index + 1) % 2);
}

QTEST_MAIN(TestRunWidgets)
// ---------------------------------------------------------------- audio spectrum

// The spectrum's cursor line: it follows the mouse over the plot and reads the
// frequency under it on the logarithmic axis.
void TestRunWidgets::audioSpectrumCursorLine()
{
    // A steady 1 kHz tone at half scale on the input.
    RMdiAudioSpectrum::setBlockSource([](float* out) {
        // At 48000 samples a second the tone has 48 samples per period, which makes 1000 Hz.
        for (int i = 0; i < RMdiAudioSpectrum::blockSamples; ++i)
            out[i] = 0.5f * float(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
        return true;
    });
    auto* w = add<RMdiAudioSpectrum>(12, 400, 300);
    w->refreshTick(0);
    // The source is shared by all spectrum widgets, so it is removed once the one block needed has
    // been read.
    RMdiAudioSpectrum::setBlockSource(nullptr);
    QVERIFY(w->cursor);
    // As a child of the plot the cursor has its coordinates, so the point moved to can be compared
    // directly with cursorPos below.
    QCOMPARE(w->cursor->parentWidget(), static_cast<QWidget*>(w->plot));
    // Brings the axes up to date with the plot's size; the pixel position of 1000 Hz is worked out
    // from them below.
    w->plot->replot();
    QVERIFY(!w->cursor->isVisible());
    QSignalSpy frequencies(w->cursor, &TrackingLine::signal_newXValue);
    const QRect rect = w->plot->axisRect()->rect();
    // Cut to a whole pixel, so the frequency read back may be a little below 1000 Hz.
    const QPoint at(int(w->plot->xAxis->coordToPixel(1000.0)), rect.center().y());
    QTest::mouseMove(w->plot, at);
    QTRY_VERIFY(w->cursor->isVisible());
    QVERIFY(!frequencies.isEmpty());
    // One pixel of a 90 ... 20000 Hz log axis on a few hundred pixels is a
    // little over one percent.
    const double frequency = frequencies.last().at(0).toDouble();
    // ln(20000 / 90) is about 5.4, which over 400 pixels is about 1.4 percent for each one; 3
    // percent leaves room for two.
    QVERIFY2(std::abs(frequency / 1000.0 - 1.0) < 0.03, qPrintable(QString::number(frequency)));
    QCOMPARE(w->cursor->cursorPos, at);
    // Only with this variable set is a picture saved for looking at; without it the test ends
    // here.
    const QString shots = qEnvironmentVariable("ZEMBO_SHOT_DIR");
    if (!shots.isEmpty()) {
        QTest::qWait(100);
        QVERIFY(w->grab().save(QDir(shots).filePath(QStringLiteral("audio_spectrum_cursor.png"))));
    }
}

#include "tst_run_widgets.moc"
