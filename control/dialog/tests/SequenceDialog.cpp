/*
 * Plays drawn speed and throttle curves against the clock, handing the values to the absorber's
 * speed control and to the throttle. The start button copies the editors' points into resamplers,
 * runs a first tick, puts the panel into speed mode and starts the ticker; each tick then turns
 * the elapsed time into a Step and acts on it. Tick and GUI share the start time, mode and flags
 * as atomics, while the curves are plain data and so are filled before the ticker starts.
 * Stopping, by hand or at the end of the curves, goes through unchecking the start button.
 */
#include "SequenceDialog.h"

#include "BrakeController.h"
#include "BrakeControllerThread.h"
#include "MySettings.h"
#include "PointVectorEditor.h"
#include "PointVectorEditorAxis.h"
#include "PointVectorField.h"
#include "Resampler.h"
#include "TestModeContext.h"
#include "TestTicker.h"
#include "lib/Unit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {

// The x axis is time and the y axis runs from 0 to max in SI units; an infinite max leaves it
// without an upper limit. The object name and the default points are set before bindToSettings, so
// both are in place when the editor is tied to the settings.
PointVectorEditor* makeEditor(QWidget* parent, const char* name, const QString& yLabel, Quantity quantity, double max,
                              const QList<QPointF>& points)
{
    auto* editor = new PointVectorEditor(parent, QStringLiteral("x"), QStringLiteral("y"));
    editor->setObjectName(QLatin1String(name));
    editor->axes[PointVectorField_x]->slot_setQuantity(Quantity::Time);
    editor->axes[PointVectorField_x]->slot_setLabel(QCoreApplication::translate("SequenceDialog", "Time from start"));
    editor->axes[PointVectorField_y]->slot_setQuantity(quantity);
    editor->axes[PointVectorField_y]->slot_setRangeSI(0, max);
    editor->axes[PointVectorField_y]->slot_setLabel(yLabel);
    editor->slot_setVector(points);
    editor->enableTracker();
    editor->bindToSettings(theSettings);
    return editor;
}

} // namespace

SequenceDialog::SequenceDialog(QWidget* parent)
    : AbstractTestDialog(parent)
{
    speedResamplers[0] = std::make_unique<Resampler>();
    speedResamplers[1] = std::make_unique<Resampler>();
    throttleResampler = std::make_unique<Resampler>();
    ticker = std::make_unique<TestTicker>(this, [this] { slot_realTimeTick(); });
    trackerTimer = new QTimer(this);
    trackerTimer->setInterval(50);
    connect(trackerTimer, &QTimer::timeout, this, &SequenceDialog::slot_updateTrackerPosition);
    // The queued connection with this dialog as context runs setThrottle from the GUI event loop,
    // whichever thread the tick emitted from. The first tick and the stop path emit on the GUI
    // thread, and their throttle is likewise applied only after the button's slot has returned.
    connect(this, &SequenceDialog::signal_newThrottle, this, [](double percent) {
        const TestModeContext& context = TestModeContext::current();
        if (context.setThrottle)
            context.setThrottle(percent);
    }, Qt::QueuedConnection);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(1);
    layout->setContentsMargins(1, 1, 1, 1);
    comboBox_mode = new QComboBox(this);
    comboBox_mode->setObjectName(QStringLiteral("sequence/mode"));
    if (const QStringList* labels = theSettings.labels(SettingsLabelList::testSpeedMode))
        comboBox_mode->addItems(*labels);
    else
        comboBox_mode->addItems({tr("Road speed mode"), tr("Engine speed mode")});
    // Connected after the items are added: filling an empty combo box selects index 0 and would
    // otherwise push that to the panel at once. The index is passed on unchanged, so both boxes
    // must list road speed and engine speed in the same order.
    if (BrakeController* panel = TestModeContext::current().getPanel())
        connect(comboBox_mode, qOverload<int>(&QComboBox::currentIndexChanged), panel->comboBox_channel,
                &QComboBox::setCurrentIndex);
    connect(comboBox_mode, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) { mode.store(i); });
    layout->addWidget(comboBox_mode);
    checkBox_startStopRun = new QCheckBox(tr("Start and end run with sequence"), this);
    checkBox_startStopRun->setObjectName(QStringLiteral("sequence/startStopTest"));
    theSettings.connectCheckBox(checkBox_startStopRun);
    layout->addWidget(checkBox_startStopRun);
    checkBox_showThrottle = new QCheckBox(tr("Show throttle control"), this);
    checkBox_showThrottle->setObjectName(QStringLiteral("sequence/showThrottleControl"));
    layout->addWidget(checkBox_showThrottle);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* innerLayout = new QVBoxLayout(inner);
    pages = new QStackedWidget(inner);
    const double inf = std::numeric_limits<double>::infinity();
    // The defaults are in SI units: 27.78 m/s is 100 km/h and 5.56 m/s is 20 km/h. In the engine
    // speed curve below, 628.3 rad/s is 6000 rpm and 104.7 rad/s is 1000 rpm.
    editor_dynoSpeed = makeEditor(pages, "widget_sequence_dynoSpeed", tr("Dyno speed limit"), Quantity::Speed, inf,
                                  {QPointF(0, 27.77777777777778), QPointF(2, 27.77777777777778),
                                   QPointF(8, 5.555555555555555), QPointF(10, 5.555555555555555)});
    editor_engineSpeed = makeEditor(pages, "widget_sequence_rpm", tr("Engine speed limit"), Quantity::RotationalSpeed,
                                    inf,
                                    {QPointF(0, 628.3185307179587), QPointF(2, 628.3185307179587),
                                     QPointF(8, 104.71975511965977), QPointF(10, 104.71975511965977)});
    pages->addWidget(editor_dynoSpeed);
    pages->addWidget(editor_engineSpeed);
    innerLayout->addWidget(pages);
    // Throttle is drawn as a fraction from 0 to 1; evaluate() multiplies it by 100, so the plateau
    // at 1 goes out as 100 percent.
    editor_throttle = makeEditor(inner, "widget_sequence_throttle", tr("Throttle opening"), Quantity::Fraction, 1,
                                 {QPointF(0, 0), QPointF(2, 1), QPointF(8, 1), QPointF(10, 0)});
    innerLayout->addWidget(editor_throttle);
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);
    connect(comboBox_mode, qOverload<int>(&QComboBox::currentIndexChanged), pages, &QStackedWidget::setCurrentIndex);

    pushButton_start = new QPushButton(tr("Start sequence"), this);
    pushButton_start->setCheckable(true);
    connect(pushButton_start, &QPushButton::toggled, this, &SequenceDialog::slot_sequenceButtonToggled);
    layout->addWidget(pushButton_start);

    // Connected before the settings are tied in, so a state change made there reaches the slot. An
    // unchanged state emits nothing, hence the direct call afterwards, which sets the flag, the
    // editor's visibility and the window size in either case.
    connect(checkBox_showThrottle, &QCheckBox::stateChanged, this, &SequenceDialog::slot_enableThrottleControlChanged);
    theSettings.connectCheckBox(checkBox_showThrottle);
    slot_enableThrottleControlChanged(checkBox_showThrottle->checkState());
    theSettings.connectComboBox(comboBox_mode);
    // Set by hand for the same reason: if the index did not change, no signal has brought the
    // atomic and the visible page into line with the combo box.
    mode.store(comboBox_mode->currentIndex());
    pages->setCurrentIndex(comboBox_mode->currentIndex());
    setWindowTitle(tr("Test Sequence"));
}

// The ticker is declared before the resamplers and would be destroyed after them. It is finished
// here, while everything a tick reads still exists.
SequenceDialog::~SequenceDialog()
{
    ticker->finish();
}

bool SequenceDialog::isTicking() const
{
    return ticker->isTimerActive();
}

void SequenceDialog::slot_enableThrottleControlChanged(int state)
{
    showThrottle.store(state != Qt::Unchecked);
    editor_throttle->setVisible(state != Qt::Unchecked);
    resize(700, state != Qt::Unchecked ? 950 : 550);
}

// Takes a snapshot, so a running sequence does not depend on the editor. The last point's x counts
// as the end of the curve, which relies on the points being in time order. For an empty curve
// lastTime is 0, but evaluate() looks at the empty flag first.
void SequenceDialog::load(Curve& curve, PointVectorEditor* editor)
{
    const QList<QPointF> points = editor->vector();
    curve.resampler->replaceData(points);
    curve.empty = points.isEmpty();
    curve.lastTime = points.isEmpty() ? 0 : points.last().x();
}

// Works from its arguments alone. The speed curve sets the length, and a shown throttle curve that
// lasts longer extends it. With speed ending at 10 s and throttle at 15 s, t = 12 still writes a
// speed, sends the throttle and does not end; t = 15.05 ends. With the throttle hidden, the same
// curves end just after 10 s. An empty curve is not sampled.
SequenceDialog::Step SequenceDialog::evaluate(double t, const Curve& speed, const Curve& throttle, bool showThrottle)
{
    Step step;
    if (!speed.empty) {
        step.writeSpeed = true;
        step.speed = speed.resampler->getSample(t, false);
    }
    const auto throttleAt = [&] {
        if (!throttle.empty) {
            step.sendThrottle = true;
            step.throttlePercent = throttle.resampler->getSample(t, false) * 100.0;
        }
    };
    // The comparison is strict, so the last point itself is still played: t = 10 on a 10 s curve
    // does not end the sequence.
    if (speed.empty || t > speed.lastTime) {
        if (showThrottle) {
            throttleAt();
            if (!throttle.empty && t <= throttle.lastTime)
                return step;
        }
        // The ending step keeps the speed and throttle filled in above, so tick() still sends them
        // once more before the stop.
        step.end = true;
    } else if (showThrottle) {
        throttleAt();
    }
    return step;
}

// Runs once on the GUI thread at the start and after that from the ticker, so it touches atomics,
// the loaded curves and a signal, but no widgets.
bool SequenceDialog::tick()
{
    const double t = (QDateTime::currentMSecsSinceEpoch() - startTime.load()) / 1000.0;
    // Any index other than 1, also the -1 of an empty combo box, falls back to the road speed
    // curve, which keeps the array index in range.
    const int m = mode.load() == 1 ? 1 : 0;
    const Step step = evaluate(t, speedCurves[m], throttleCurve, showThrottle.load());
    if (step.writeSpeed) {
        BrakeControllerThread* thread = theBrakeControllerThread;
        if (thread)
            (m == 0 ? thread->externalDynoSpeedTarget : thread->externalEngineSpeedTarget).store(float(step.speed));
        else
            ownTargets[m] = float(step.speed);
    }
    if (step.sendThrottle)
        emit signal_newThrottle(step.throttlePercent);
    return step.end;
}

void SequenceDialog::slot_realTimeTick()
{
    // tick() comes first, so the targets are written whatever the flag says. Once the stop path
    // has cleared started, a late tick can no longer queue another stop.
    if (!tick() || !started.load())
        return;
    // Over: no further tick, and the GUI thread runs the stop.
    ticker->stopFromTick();
    QMetaObject::invokeMethod(this, [this] { pushButton_start->setChecked(false); }, Qt::QueuedConnection);
}

void SequenceDialog::slot_sequenceButtonToggled(bool checked)
{
    const TestModeContext& context = TestModeContext::current();
    BrakeController* panel = context.getPanel();
    if (checked) {
        // Time 0 of the curves. It must be set before the tick below, which would otherwise
        // measure from the previous start.
        startTime.store(QDateTime::currentMSecsSinceEpoch());
        trackerTimer->start();
        for (int i = 0; i < 2; ++i)
            speedCurves[i].resampler = speedResamplers[i].get();
        throttleCurve.resampler = throttleResampler.get();
        load(speedCurves[0], editor_dynoSpeed);
        load(speedCurves[1], editor_engineSpeed);
        load(throttleCurve, editor_throttle);
        // The first target is in place before the absorber takes it. A curve
        // that is already over ends the sequence once the start is complete.
        const bool over = tick();
        // The mode changes after the first tick has stored its target, so speed control does not
        // begin on a value left from an earlier sequence.
        if (panel)
            panel->setMode(BrakeControllerMode_speed);
        started.store(true);
        ticker->startTimer();
        pushButton_start->setText(tr("Stop sequence"));
        // The mode box is locked as well, because changing it would switch the tick to the other
        // curve in mid-sequence.
        for (QWidget* w : {static_cast<QWidget*>(editor_dynoSpeed), static_cast<QWidget*>(editor_engineSpeed),
                           static_cast<QWidget*>(editor_throttle), static_cast<QWidget*>(comboBox_mode)})
            w->setEnabled(false);
        // Pressing is a toggle, so the run state is checked first: a run that is already active is
        // left going instead of being stopped.
        if (checkBox_startStopRun->isChecked() && !context.isRunActive() && context.pressStartStop)
            context.pressStartStop();
        // Unchecking calls this slot again at once, with checked false. It stands last so that the
        // stop path finds the ticker, the panel and the run already started and can undo them all.
        if (over)
            pushButton_start->setChecked(false);
        return;
    }
    // Cleared before the ticker is stopped, so a tick that reaches the end meanwhile does not ask
    // for a second stop.
    started.store(false);
    trackerTimer->stop();
    ticker->stopTimer();
    if (panel)
        panel->setMode(BrakeControllerMode_off);
    pushButton_start->setText(tr("Start sequence"));
    for (QWidget* w : {static_cast<QWidget*>(editor_dynoSpeed), static_cast<QWidget*>(editor_engineSpeed),
                       static_cast<QWidget*>(editor_throttle), static_cast<QWidget*>(comboBox_mode)})
        w->setEnabled(true);
    // The throttle goes back to the curve's first point, not to the last value sent: 0 percent for
    // the default curve, and also 0 if the curve is empty.
    if (showThrottle.load()) {
        const QList<QPointF> points = editor_throttle->vector();
        emit signal_newThrottle(points.isEmpty() ? 0.0 : points.first().y() * 100.0);
    }
    if (checkBox_startStopRun->isChecked() && context.isRunActive() && context.pressStartStop)
        context.pressStartStop();
}

// Reads the curve from the editors, not from the resamplers, so the drawing does not touch the
// data the tick is using. It runs every 50 ms while the sequence is on.
void SequenceDialog::slot_updateTrackerPosition()
{
    const double t = (QDateTime::currentMSecsSinceEpoch() - startTime.load()) / 1000.0;
    PointVectorEditor* speed = mode.load() == 1 ? editor_engineSpeed : editor_dynoSpeed;
    speed->setTrackerPositionSI(t, speed->getValue(t));
    editor_throttle->setTrackerPositionSI(t, editor_throttle->getValue(t));
}
