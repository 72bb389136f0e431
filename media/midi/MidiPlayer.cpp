/*
 * Plays the tracks of a MIDI file on test bench outputs: PWM channels, the engine speed target
 * with throttle, or KX4 modules. Loading a file makes one player per track, which lives in a
 * time-critical worker thread. Its note signals go two ways: directly in the worker to drive the
 * output, and queued to the GUI thread to show the note in the table. The GUI hands its choices to
 * the worker through atomics and a route list under a mutex, so the worker touches no widget. On
 * leaving, the players must be gone before the PWM outputs are restored, and the worker ends after
 * that.
 */
#include "MidiPlayer.h"

#include "AdvancedTestRegistry.h"
#include "BrakeController.h"
#include "BrakeControllerMode.h"
#include "BrakeControllerThread.h"
#include "DynoSettings.h"
#include "HwInfo.h"
#include "KX4Tool.h"
#include "McuThread.h"
#include "MidiFile.h"
#include "MidiTrackPlayer.h"
#include "PathSaver.h"
#include "SpinBoxWithUnit.h"
#include "lib/Unit.h"
#include "TestModeContext.h"
#include "lib/ThreadHandOver.h"
#include "lib/Tools.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// The header labels in the constructor follow this order, and Column_count sets the table's width.
enum Column { Column_id = 0, Column_playing = 1, Column_output = 2, Column_level = 3, Column_count = 4 };

// The range has to come first: a new spin box ends at 99 and would cut a start value of 100.
QSpinBox* formBox(QWidget* parent, int minimum, int maximum, int value)
{
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

} // namespace

// Disabling replaces the creator with an empty one under the same type.
void MidiPlayer::registerTestMode(bool enabled)
{
    if (enabled)
        AdvancedTestRegistry::registerDialog<MidiPlayer>(testType);
    else
        AdvancedTestRegistry::registerCreator(testType, {});
}

// Turns a note into the engine speed, in rad/s, whose firing frequency matches it, with a cylinder
// firing every second revolution. For 440 Hz, four cylinders and a pitch of -1: 440 * 0.5 / 2 =
// 110 revolutions per second, or about 691 rad/s (6600 rpm).
float MidiPlayer::engineSpeedTarget(float frequency, int cylinders, int pitch)
{
    const float octaves = std::pow(2.0f, float(pitch));
    const float firing = frequency * octaves / (float(cylinders) / 2.0f);
    return float(2.0 * M_PI) * firing;
}

// NaN means that the note must not reach the engine, and the caller has to test for it. With a
// limit of 600 rad/s, a target of 691 becomes 600 and one of 500 stays.
float MidiPlayer::limitEngineSpeedTarget(float target, float maximum)
{
    // An unset (or unreadable) limit lets no note reach the engine: one key
    // on four cylinders may ask 13 200 rpm.
    if (!(maximum > 0.0f) || !std::isfinite(maximum) || std::isnan(target))
        return std::numeric_limits<float>::quiet_NaN();
    return std::min(target, maximum);
}

float MidiPlayer::clampPwmFrequency(float frequency)
{
    // Also a NaN goes to the bottom of the range.
    if (!(frequency >= minPwmFrequency))
        return minPwmFrequency;
    return frequency > maxPwmFrequency ? maxPwmFrequency : frequency;
}

// The order matters: the restore values are read before the worker starts, and the controls get
// their start values before their signals are connected.
MidiPlayer::MidiPlayer(QWidget* parent)
    : AbstractTestDialog(parent)
{
    worker = new QThread(this);
    worker->setObjectName(QStringLiteral("MidiPlayer worker"));
    // Calls into the worker go through an object of its own, gone with it.
    workerContext = new QObject;
    workerContext->moveToThread(worker);
    // The context belongs to the worker thread, so its deletion is left to that thread as it
    // finishes.
    connect(worker, &QThread::finished, workerContext, &QObject::deleteLater);
    // The throttle goes to the RUN tab's editor in the GUI thread.
    connect(this, &MidiPlayer::signal_newThrottle, this, [](double percent) {
        // Looked up at each call, so a callback that has since been removed is not used.
        const TestModeContext& context = TestModeContext::current();
        if (context.setThrottle)
            context.setThrottle(percent);
    }, Qt::QueuedConnection);

    // What every PWM output goes back to; read before the worker starts,
    // which only ever reads them.
    pwmCount = std::max(0, theHwInfo.mcuPwmOutputs);
    const bool settings = theDynoSettings && theDynoSettings->initialized;
    for (int n = 0; n < pwmCount; ++n) {
        // Without initialised settings the entry keeps the defaults of PwmRestore.
        PwmRestore values;
        if (settings) {
            values.frequency = float(theDynoSettings->getSettingValueDouble(DynoSettingId_pwmFrequency, n));
            values.rangeMin = float(theDynoSettings->getSettingValueDouble(DynoSettingId_pwmRangeMin, n));
            values.rangeMax = float(theDynoSettings->getSettingValueDouble(DynoSettingId_pwmRangeMax, n));
        }
        restore.append(values);
    }

    setWindowTitle(QStringLiteral("MIDI Player"));
    resize(700, 700);
    worker->start(QThread::TimeCriticalPriority);

    // The absorber holds the engine speed.
    if (BrakeController* panel = TestModeContext::current().getPanel()) {
        panel->setChannel(BrakeControllerChannel_engineSpeed);
        panel->setMode(BrakeControllerMode_speed);
    }

    auto* form = new QFormLayout(this);
    pushButton_load = new QPushButton(QStringLiteral("Load MIDI file"), this);
    pushButton_load->setFocusPolicy(Qt::NoFocus);
    connect(pushButton_load, &QPushButton::clicked, this, &MidiPlayer::slot_loadFile);
    form->addRow(pushButton_load);
    label_fileName = new QLabel(QStringLiteral("filename..."), this);
    label_fileName->setFrameShape(QFrame::Box);
    form->addRow(label_fileName);
    tableWidget = new QTableWidget(0, Column_count, this);
    tableWidget->setHorizontalHeaderLabels(
        {QStringLiteral("id"), QStringLiteral("playing"), QStringLiteral("output"), QStringLiteral("dc [%]")});
    tableWidget->horizontalHeader()->setStretchLastSection(true);
    tableWidget->verticalHeader()->setVisible(false);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    form->addRow(tableWidget);
    spinBox_cylinderCount = formBox(this, 1, 16, 4);
    spinBox_pitch = formBox(this, -5, 5, 0);
    spinBox_noteOffThrottle = formBox(this, 0, 100, 5);
    spinBox_noteOnThrottle = formBox(this, 0, 100, 100);
    // The boxes already hold their start values, so these connections report later changes only.
    // The atomics' own initial values must therefore match the ones given above.
    connect(spinBox_cylinderCount, &QSpinBox::valueChanged, this, [this](int v) { cylinderCount.store(v); });
    connect(spinBox_pitch, &QSpinBox::valueChanged, this, [this](int v) { pitch.store(v); });
    connect(spinBox_noteOffThrottle, &QSpinBox::valueChanged, this, [this](int v) { noteOffThrottle.store(v); });
    connect(spinBox_noteOnThrottle, &QSpinBox::valueChanged, this, [this](int v) { noteOnThrottle.store(v); });
    form->addRow(QStringLiteral("Cylinder count"), spinBox_cylinderCount);
    form->addRow(QStringLiteral("Modify pitch [octave]"), spinBox_pitch);
    form->addRow(QStringLiteral("Note off throttle"), spinBox_noteOffThrottle);
    form->addRow(QStringLiteral("Note on throttle"), spinBox_noteOnThrottle);
    spinBox_maxEngineSpeed = new SpinBoxWithUnit(this, Quantity::RotationalSpeed);
    spinBox_maxEngineSpeed->setRangeSI(0.0, std::numeric_limits<double>::infinity());
    spinBox_maxEngineSpeed->setValueSI(0.0);
    spinBox_maxEngineSpeed->setToolTip(
        QStringLiteral("No note asks the engine for more; a track on the engine speed plays only once it is set"));
    // The refusal label is created further down. That works because the start value was set before
    // this connection and the label is looked up when the signal arrives.
    connect(spinBox_maxEngineSpeed, &SpinBoxWithUnit::signal_valueChangedSI, this, [this](double v) {
        maxEngineSpeed.store(float(v));
        if (v > 0.0)
            label_refusal->hide();
    });
    form->addRow(QStringLiteral("Maximum engine speed"), spinBox_maxEngineSpeed);
    pushButton_play = new QPushButton(QStringLiteral("PLAY"), this);
    pushButton_play->setFocusPolicy(Qt::NoFocus);
    connect(pushButton_play, &QPushButton::clicked, this, &MidiPlayer::slot_play);
    pushButton_stop = new QPushButton(QStringLiteral("STOP"), this);
    pushButton_stop->setFocusPolicy(Qt::NoFocus);
    connect(pushButton_stop, &QPushButton::clicked, this, &MidiPlayer::slot_stop);
    form->addRow(pushButton_play);
    form->addRow(pushButton_stop);
    label_refusal = new QLabel(this);
    label_refusal->setWordWrap(true);
    Tools::setTextColorWithPalette(label_refusal, Qt::red);
    label_refusal->hide();
    form->addRow(label_refusal);

    // Closing the window stops the players but keeps them and the worker, so the loaded file can
    // be played again.
    connect(this, &AbstractTestDialog::signal_windowClosed, this, &MidiPlayer::slot_stop);

    // The program may end with the window open: one that Qt does not close
    // on the way out (hidden away from the RUN tab) goes with the RUN tab
    // only after the controller link has stopped and the RUN tab's context
    // is gone. So the outputs are given back as the event loop ends.
    quitConnection = connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { leave(true); });

    // Its window opens and its scan lists the modules of CAN bus 1.
    kx4 = new KX4Tool(this, kx4Bus);
}

MidiPlayer::~MidiPlayer()
{
    // Has to come before the child objects are destroyed: the worker is one of them, and a QThread
    // must not be destroyed while it runs. The players also use the KX4 tool from that thread.
    leave(false);
}

// Gives the outputs back once, whether the application's end or the destructor comes first. With
// flush set, it also waits for the controller link to send the restored values.
void MidiPlayer::leave(bool flush)
{
    if (left)
        return;
    left = true;
    disconnect(quitConnection);
    // Directly: a queued throttle would die with the window.
    const TestModeContext& context = TestModeContext::current();
    if (context.setThrottle)
        context.setThrottle(noteOffThrottle.load());
    // No note can overwrite the restored PWM values once the players are gone. The worker must
    // still run here, because it carries out the deletion.
    deletePlayers();
    for (int n = 0; n < pwmCount; ++n)
        restorePwm(n);
    worker->quit();
    worker->wait();
    if (!flush || !theMCUThread || !theMCUThread->isRunning())
        return;
    // The link swaps its queue every 10 ms and sends the swapped words within
    // the next transfers of 1 ms each.
    const QDeadlineTimer deadline(500);
    // Gives up after 500 ms, so a link that no longer empties its queue cannot hold up the exit.
    while (theMCUThread->getTxBufferFill() > 0 && !deadline.hasExpired())
        QThread::msleep(1);
    // An empty queue may only mean that the words were swapped out; this leaves time for the
    // transfers themselves.
    QThread::msleep(15);
}

// Null for a row that has no such widget yet, which publishRoute() allows for.
QComboBox* MidiPlayer::outputBox(int track) const
{
    return qobject_cast<QComboBox*>(tableWidget->cellWidget(track, Column_output));
}

QDoubleSpinBox* MidiPlayer::levelBox(int track) const
{
    return qobject_cast<QDoubleSpinBox*>(tableWidget->cellWidget(track, Column_level));
}

void MidiPlayer::slot_loadFile()
{
    const QString path = thePathSaver.getOpenFileName(Path::openMidi, QStringLiteral("Select file"));
    if (path.isEmpty())
        return;
    loadFile(path);
}

// Returns false and keeps the current file when reading fails, and does nothing once the outputs
// have been given back.
bool MidiPlayer::loadFile(const QString& path)
{
    if (left)
        return false;
    label_fileName->setText(QFileInfo(path).fileName());
    // Read into a file of its own: the players play the current one, and a
    // failed read leaves the table and the players as they were.
    auto read = std::make_unique<smf::MidiFile>();
    if (!read->read(QFile::encodeName(path).toStdString()))
        return false;
    // linkNotePairs() ties note-ons to their note-offs and doTimeAnalysis() works out event times
    // in seconds. Both are done before a player receives its track.
    read->linkNotePairs();
    read->doTimeAnalysis();
    read->absoluteTicks();

    // The old players must go before the file they play from is replaced.
    deletePlayers();
    file = std::move(read);
    const int tracks = file->getTrackCount();
    {
        const std::lock_guard<std::mutex> lock(routeMutex);
        // Sized before the rows are filled, since publishRoute() ignores a track outside the list.
        routes = QVector<Route>(tracks);
    }
    // Going through zero removes the old items and cell widgets, so no choice from the previous
    // file remains.
    tableWidget->setRowCount(0);
    tableWidget->setRowCount(tracks);
    for (int track = 0; track < tracks; ++track) {
        tableWidget->setItem(track, Column_id, new QTableWidgetItem(QString::number(track + 1)));
        tableWidget->setItem(track, Column_playing, new QTableWidgetItem);
        // The index of an entry is used directly as the route's output number, so the entries must
        // keep the order of the Output_ values.
        auto* output = new QComboBox(tableWidget);
        output->addItem(QStringLiteral("none"));
        for (int n = 1; n <= 4; ++n)
            output->addItem(QStringLiteral("PWM %1").arg(n));
        output->addItem(QStringLiteral("engine speed"));
        for (int n = 1; n <= Output_kx4Last - Output_kx4First + 1; ++n)
            output->addItem(QStringLiteral("KX4 CAN1 %1").arg(n));
        tableWidget->setCellWidget(track, Column_output, output);
        auto* level = new QDoubleSpinBox(tableWidget);
        level->setRange(0, 100);
        level->setDecimals(1);
        level->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
        level->setValue(10);
        tableWidget->setCellWidget(track, Column_level, level);
        // Connected after the level has been set, so the row is published once, by the call below,
        // when both widgets are in place.
        connect(output, &QComboBox::currentIndexChanged, this, [this, track] { publishRoute(track); });
        connect(level, &QDoubleSpinBox::valueChanged, this, [this, track] { publishRoute(track); });
        publishRoute(track);

        // Made without a parent, because an object with a parent cannot be moved to another
        // thread. deletePlayers() deletes it.
        auto* player = new MidiTrackPlayer(nullptr, (*file)[track], track);
        player->moveToThread(worker);
        connect(player, &MidiTrackPlayer::signal_noteOn, this, &MidiPlayer::slot_noteOn, Qt::QueuedConnection);
        connect(player, &MidiTrackPlayer::signal_noteOff, this, &MidiPlayer::slot_noteOff, Qt::QueuedConnection);
        // Direct connections run the slot in the thread that emits, here the worker, so output
        // timing does not depend on how busy the GUI is.
        connect(player, &MidiTrackPlayer::signal_noteOn, this, &MidiPlayer::slot_noteOnRtThread,
                Qt::DirectConnection);
        connect(player, &MidiTrackPlayer::signal_noteOff, this, &MidiPlayer::slot_noteOffRtThread,
                Qt::DirectConnection);
        players.append(player);
    }
    return true;
}

// Runs in the GUI thread. The level goes from percent to a fraction, so the start value of 10
// becomes 0.1.
void MidiPlayer::publishRoute(int track)
{
    Route route;
    if (QComboBox* output = outputBox(track))
        route.output = output->currentIndex();
    if (QDoubleSpinBox* level = levelBox(track))
        route.level = float(level->value()) / 100.0f;
    // Taken only after the widgets are read, so a note in the worker waits for no more than the
    // copy.
    const std::lock_guard<std::mutex> lock(routeMutex);
    if (track >= 0 && track < routes.size())
        routes[track] = route;
}

void MidiPlayer::deletePlayers()
{
    if (players.isEmpty())
        return;
    // The member list is emptied first, so nothing can reach a player that is about to be deleted.
    const QList<MidiTrackPlayer*> old = std::exchange(players, {});
    // Stopped and deleted in their own thread, so that no timer of theirs
    // fires during or after the deletion.
    auto stopAndDelete = [old] {
        for (MidiTrackPlayer* player : old) {
            player->slot_stop();
            delete player;
        }
    };
    // The caller waits until the worker has finished, so the file may be replaced right after. A
    // call from the worker itself runs directly, since waiting for its own thread would never end.
    if (worker->isRunning() && QThread::currentThread() != worker)
        ThreadHandOver::blockingCall(workerContext, stopAndDelete);
    else
        stopAndDelete();
}

// One track on the engine speed without a limit holds back the whole file, including tracks on
// other outputs.
void MidiPlayer::slot_play()
{
    bool onEngine = false;
    {
        const std::lock_guard<std::mutex> lock(routeMutex);
        for (const Route& route : std::as_const(routes))
            onEngine = onEngine || route.output == Output_engineSpeed;
    }
    // Written as a negated comparison so that a NaN limit is refused as well.
    if (onEngine && !(maxEngineSpeed.load() > 0.0f)) {
        label_refusal->setText(QStringLiteral("Not played: set the maximum engine speed first, so that no note "
                                              "asks the engine for more."));
        label_refusal->show();
        return;
    }
    label_refusal->hide();
    // The file and the players were made here; the worker reads them after
    // the queued call has handed them over.
    for (MidiTrackPlayer* player : std::as_const(players)) {
        ThreadHandOver::release(player);
        // The player is the context of the call, so Qt drops a call that is still queued when the
        // player is deleted.
        QMetaObject::invokeMethod(player, [player] {
            ThreadHandOver::acquire(player);
            player->slot_play();
        }, Qt::QueuedConnection);
    }
}

// Returns before the players have stopped. The calls queue behind those of slot_play(), so a quick
// PLAY and STOP is carried out in that order.
void MidiPlayer::slot_stop()
{
    for (MidiTrackPlayer* player : std::as_const(players)) {
        ThreadHandOver::release(player);
        QMetaObject::invokeMethod(player, [player] {
            ThreadHandOver::acquire(player);
            player->slot_stop();
        }, Qt::QueuedConnection);
    }
}

// Runs in the GUI thread and only updates the table. The item is tested because a queued note may
// arrive after a file with fewer tracks was loaded.
void MidiPlayer::slot_noteOn(float frequency, float duration, int track)
{
    Q_UNUSED(duration)
    if (QTableWidgetItem* item = tableWidget->item(track, Column_playing))
        item->setText(QStringLiteral("%1Hz").arg(QString::number(double(frequency), 'g',
                                                                 QLocale::FloatingPointShortest)));
}

void MidiPlayer::slot_noteOff(int track)
{
    if (QTableWidgetItem* item = tableWidget->item(track, Column_playing))
        item->setText(QString());
}

// Does nothing without a controller link. The output counts from zero, so PWM 1 is channel 0.
void MidiPlayer::writePwm(int output, float rangeMax, float rangeMin, float frequency)
{
    if (!theMCUThread)
        return;
    const auto channel = uint16_t(output);
    theMCUThread->setSettingFloat(pwmRangeMaxAddress, rangeMax, channel);
    theMCUThread->setSettingFloat(pwmRangeMinAddress, rangeMin, channel);
    theMCUThread->setSettingFloat(pwmFrequencyAddress, frequency, channel);
}

// The check covers routes to outputs the board does not have: with two outputs, a note-off for PWM
// 3 arrives as index 2 and is ignored.
void MidiPlayer::restorePwm(int output)
{
    if (output < 0 || output >= restore.size())
        return;
    const PwmRestore& values = restore.at(output);
    writePwm(output, values.rangeMax, values.rangeMin, values.frequency);
}

// Runs in the worker. The route is copied under the lock and used after its release, so the GUI is
// not held up while an output is written.
void MidiPlayer::slot_noteOnRtThread(float frequency, float duration, int track)
{
    Route route;
    {
        const std::lock_guard<std::mutex> lock(routeMutex);
        if (track < 0 || track >= routes.size())
            return;
        route = routes.at(track);
    }
    if (route.output >= Output_pwm1 && route.output <= Output_pwm4) {
        const int n = route.output - Output_pwm1;
        // Both ends of the range get the same value, which fixes the duty at the track's level
        // while the frequency carries the note.
        if (n < pwmCount)
            writePwm(n, route.level, route.level, clampPwmFrequency(frequency));
    } else if (route.output == Output_engineSpeed) {
        // A track switched to the engine while playing, before a limit was
        // set, still asks nothing of it.
        const float target = limitEngineSpeedTarget(engineSpeedTarget(frequency, cylinderCount.load(), pitch.load()),
                                                     maxEngineSpeed.load());
        // Leaves before the throttle is opened as well as before the target is stored.
        if (std::isnan(target))
            return;
        if (theBrakeControllerThread)
            theBrakeControllerThread->externalEngineSpeedTarget.store(target);
        // Emitted in the worker, but its queued connection sets the throttle in the GUI thread.
        emit signal_newThrottle(noteOnThrottle.load());
    } else if (route.output >= Output_kx4First && route.output <= Output_kx4Last) {
        // The module ends the tone by itself after the duration: no note-off.
        if (kx4)
            kx4->playNote(route.output - Output_kx4First, frequency, duration, route.level);
    }
}

// Runs in the worker. A PWM output returns to its configured values, while the engine only gets
// the note-off throttle and keeps its last speed target.
void MidiPlayer::slot_noteOffRtThread(int track)
{
    Route route;
    {
        const std::lock_guard<std::mutex> lock(routeMutex);
        if (track < 0 || track >= routes.size())
            return;
        route = routes.at(track);
    }
    if (route.output >= Output_pwm1 && route.output <= Output_pwm4)
        restorePwm(route.output - Output_pwm1);
    else if (route.output == Output_engineSpeed)
        emit signal_newThrottle(noteOffThrottle.load());
}
