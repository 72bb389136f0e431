/*
 * Builds and owns the registry of dyno settings: per id a list with one DynoSetting per channel,
 * each around an editor made for its kind. Registration runs in a fixed order: the editor gets its
 * default, the setting connects to it, and then the store binding loads the saved value, so that a
 * loaded change travels on to the MCU and the published snapshot. Because this can flood the
 * link's queue, registration waits for it to drain and gives up on a link that makes no progress.
 * The remaining methods look settings up, tie combo boxes to dependent rules, mirror one setting
 * to another and keep the mouse wheel from changing values.
 */
#include "DynoSettings.h"

#include "DynoPhysics.h"
#include "ACMTabWidget.h"
#include "ActiveProjectSnapshot.h"
#include "ArgumentLineEdit.h"
#include "ArgumentWidget.h"
#include "DynoSetting.h"
#include "DynoSettingsLossModelEditor.h"
#include "DynoSettingsSnapshot.h"
#include "HwInfo.h"
#include "McuThread.h"
#include "MySettings.h"
#include "PointVectorEditor.h"
#include "QuantityComboBox.h"
#include "SpinBoxWithUnit.h"
#include "UnitComboBox.h"
#include "lib/Unit.h"
#include "lib/Tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QChildEvent>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include <climits>
#include <cmath>

// Set by the constructor and null again once that instance is destroyed.
DynoSettings* theDynoSettings = nullptr;

namespace {

// QSpinBox takes int limits, and converting a double outside the int range is undefined, so such
// limits are clamped first: 3e9 and infinity become 2147483647. NaN, which would fail both
// comparisons, gives 0, and fractions are cut towards zero, 2.9 to 2.
int spinBoxLimit(double limit)
{
    if (std::isnan(limit))
        return 0;
    if (limit <= double(INT_MIN))
        return INT_MIN;
    if (limit >= double(INT_MAX))
        return INT_MAX;
    return static_cast<int>(limit);
}

bool optionHidden(const QComboBox* combo, int option)
{
    return Tools::isComboBoxOptionHidden(combo, option);
}

} // namespace

// No settings exist after construction. They are registered once the link confirms the firmware
// version, and until then getSetting() ends the program.
DynoSettings::DynoSettings(ACMTabWidget* tabWidget)
    : QObject(tabWidget)
    , tabWidget(tabWidget)
{
    if (theDynoSettings)
        qDebug() << "Dyno settings constructed more than once";
    theDynoSettings = this;
    // Has to run before the first registration, because addSetting() and createEditor() look up
    // addresses and options by id.
    fillOptionListsAndAddresses();
    // The link confirms from its own thread; the registry is built in the GUI thread.
    if (theMCUThread)
        connect(theMCUThread, &McuThread::signal_firmwareVersionConfirmed, this,
                &DynoSettings::slot_initChannelsAndSettings, Qt::QueuedConnection);
}

// The settings have no QObject parent and are deleted here. Their editors were created with the
// tab widget as parent and are left to their Qt parents.
DynoSettings::~DynoSettings()
{
    for (QList<DynoSetting*>* list : std::as_const(settings)) {
        if (list)
            qDeleteAll(*list);
    }
    qDeleteAll(settings);
    qDeleteAll(optionLists);
    // If a second instance has taken over the pointer, destroying the first must clear neither it
    // nor the snapshot.
    if (theDynoSettings == this) {
        theDynoSettingsSnapshot.clear();
        theDynoSettings = nullptr;
    }
}

// ------------------------------------------------------------- registration

void DynoSettings::addSetting(DynoSettingId id, const QString& key, const QString& label, const QString& tooltip,
                              int channelCount, SettingWidgetType type, QVariant defaultValue, double minimum,
                              double maximum, Quantity quantity, bool hidden, bool notStored)
{
    if (id < 0 || id >= DynoSettingIdCount) {
        qDebug() << "Dyno setting id" << int(id) << "out of range";
        return;
    }
    // The first registration extends the table to its full size. A null entry then means "not
    // registered", which the lookups test for.
    while (settings.size() < DynoSettingIdCount)
        settings.append(nullptr);
    pendingIds.append(id);
    // With a channel count of 0 the id is still registered, with an empty list: getSetting() then
    // returns null for its channels instead of ending the program.
    auto* list = new QList<DynoSetting*>(std::max(channelCount, 0), nullptr);
    delete settings[id];
    settings[id] = list;
    // An id without an entry gets address 0, for which DynoSetting connects no MCU writes.
    const quint32 address = mcuAddresses.value(id, 0);
    for (int i = 0; i < channelCount; ++i) {
        // The editor already holds its default when DynoSetting connects to it, so the default
        // itself causes no write. What the store loads afterwards does pass through those
        // connections.
        QWidget* editor = createEditor(id, type, defaultValue, minimum, maximum, quantity);
        auto* setting = new DynoSetting(editor, key, label, type, quint32(i), address);
        connect(setting, &DynoSetting::signal_valueChanged, this, &DynoSettings::publishSnapshot);
        setting->defaultValue = defaultValue;
        (*list)[i] = setting;
        editor->setToolTip(Tools::optionalArg(tooltip, i + 1));
        // The object name also forms the store key (see dropUnofferedStoredOption), so it has to
        // be set before binding. Changing its pattern would orphan the values saved under the old
        // one.
        editor->setObjectName(QStringLiteral("DynoSetting/") + Tools::optionalArg(key, i));
        guardAgainstWheel(editor);
        // StrongFocus accepts Tab and click but, unlike WheelFocus, not the wheel.
        editor->setFocusPolicy(Qt::StrongFocus);
        if (!notStored) {
            // Must precede the binding, which would otherwise load the unsuitable index and pass
            // it on to the MCU.
            if (auto* combo = qobject_cast<QComboBox*>(editor); combo && type == SettingWidgetType_comboBox)
                dropUnofferedStoredOption(combo, defaultValue.toInt());
            bindToStore(setting, quantity);
        }
        // A hidden setting is registered, bound and sent like a visible one; merely its editor is
        // not shown.
        if (hidden)
            editor->hide();
        // Several hundred writes leave here at registration; the link sends
        // about twenty frames per buffer swap, so keep its queue that short.
        waitForLinkQueue();
    }
}

// The editors get the tab widget as a provisional parent. Line edit, curve, loss model and
// argument editors do not receive defaultValue, while the other kinds hold it on return.
QWidget* DynoSettings::createEditor(DynoSettingId id, SettingWidgetType type, const QVariant& defaultValue,
                                    double minimum, double maximum, Quantity quantity)
{
    switch (type) {
    case SettingWidgetType_spinBox: {
        auto* spin = new QSpinBox(tabWidget);
        // The range comes before the value, because setValue clamps: under Qt's initial range of 0
        // to 99 a default of 500 would end up as 99.
        spin->setRange(spinBoxLimit(minimum), spinBoxLimit(maximum));
        spin->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
        spin->setValue(defaultValue.toInt());
        return spin;
    }
    case SettingWidgetType_doubleSpinBox: {
        auto* spin = new QDoubleSpinBox(tabWidget);
        // Decimals first: the range and the value are rounded to them.
        spin->setDecimals(7);
        spin->setRange(minimum, maximum);
        spin->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
        spin->setValue(defaultValue.toDouble());
        return spin;
    }
    case SettingWidgetType_spinBoxWithUnit: {
        auto* spin = new SpinBoxWithUnit(tabWidget, quantity);
        spin->setDecimals(7);
        spin->setRangeSI(minimum, maximum);
        spin->setValueSI(defaultValue.toDouble());
        return spin;
    }
    case SettingWidgetType_lineEdit:
        return new QLineEdit(tabWidget);
    case SettingWidgetType_comboBox: {
        auto* combo = new QComboBox(tabWidget);
        if (const QStringList* options = optionLists.value(id))
            combo->addItems(*options);
        else
            qDebug() << "Dyno setting" << int(id) << "has no option list";
        // Options a board lacks stay in the list, hidden, so that a stored
        // index means the same option on every board.
        const QList<int> allowed = allowedOptions.value(id);
        // An empty list of allowed options means no restriction, not that all options are hidden.
        if (!allowed.isEmpty()) {
            for (int option = 0; option < combo->count(); ++option)
                Tools::setComboBoxOptionHidden(combo, option, !allowed.contains(option));
        }
        combo->setCurrentIndex(defaultValue.toInt());
        return combo;
    }
    case SettingWidgetType_checkBox: {
        auto* check = new QCheckBox(tabWidget);
        check->setChecked(defaultValue.toBool());
        return check;
    }
    case SettingWidgetType_pointVectorEditor: {
        auto* curve = new PointVectorEditor(tabWidget, QStringLiteral("x"), QStringLiteral("y"));
        curve->enableTracker();
        return curve;
    }
    case SettingWidgetType_lossModelEditor:
        return new DynoSettingsLossModelEditor(tabWidget);
    case SettingWidgetType_quantityComboBox: {
        auto* combo = new QuantityComboBox(tabWidget);
        combo->setQuantity(static_cast<Quantity>(defaultValue.toInt()));
        return combo;
    }
    case SettingWidgetType_argumentWidget:
        return new ArgumentWidget(tabWidget, nullptr);
    }
    qDebug() << "not supported widgetType";
    return new QWidget(tabWidget);
}

// Connects the editor to the settings store by kind. Call it after the DynoSetting was built and
// the object name set, so that a loaded value reaches the copy, the MCU and the snapshot.
void DynoSettings::bindToStore(DynoSetting* setting, Quantity quantity)
{
    QWidget* editor = setting->widget;
    switch (setting->widgetType) {
    case SettingWidgetType_spinBox:
        theSettings.connectSpinBox(static_cast<QSpinBox*>(editor));
        break;
    case SettingWidgetType_doubleSpinBox:
        theSettings.connectDoubleSpinBox(static_cast<QDoubleSpinBox*>(editor));
        break;
    case SettingWidgetType_spinBoxWithUnit:
        static_cast<SpinBoxWithUnit*>(editor)->bindToSettings(theSettings);
        break;
    case SettingWidgetType_lineEdit:
        theSettings.connectLineEdit(static_cast<QLineEdit*>(editor));
        break;
    case SettingWidgetType_comboBox:
        theSettings.connectComboBox(static_cast<QComboBox*>(editor));
        break;
    case SettingWidgetType_checkBox:
        theSettings.connectCheckBox(static_cast<QCheckBox*>(editor));
        break;
    case SettingWidgetType_lossModelEditor:
        static_cast<DynoSettingsLossModelEditor*>(editor)->bindToSettings(theSettings);
        break;
    case SettingWidgetType_quantityComboBox:
        static_cast<QuantityComboBox*>(editor)->bindToSettings(theSettings);
        break;
    case SettingWidgetType_argumentWidget: {
        auto* argument = static_cast<ArgumentWidget*>(editor);
        argument->bindToSettings(theSettings);
        // The quantity is needed here for arguments alone; a spin box with a unit got its own when
        // it was created.
        argument->setLockedQuantity(quantity);
        break;
    }
    default:
        // A curve is bound once its axes are set up; other kinds have no binding.
        break;
    }
}

// Removes a saved index that this board cannot use, before the combo box is bound. With five
// options a stored 7 fails the range test and its entry is deleted, so the index createEditor()
// chose remains. A value that is no integer is treated the same way.
void DynoSettings::dropUnofferedStoredOption(QComboBox* combo, int defaultIndex)
{
    // Old stores kept the option's text; their binding finds the text or keeps the default.
    if (theSettings.oldComboBoxFormat)
        return;
    const QString storeKey = theSettings.keyPrefix + combo->objectName();
    if (!theSettings.contains(storeKey))
        return;
    const QVariant stored = theSettings.value(storeKey);
    bool ok = false;
    const int option = stored.toInt(&ok);
    if (ok && option >= 0 && option < combo->count() && !optionHidden(combo, option))
        return;
    // Sent as it is, an index the board does not offer (or none at all) would
    // configure the controller with something it cannot do.
    qDebug().noquote() << QStringLiteral("Dyno setting %1: stored option %2 is not offered on this board, "
                                         "the default %3 is used")
                              .arg(combo->objectName().mid(int(qstrlen("DynoSetting/"))), stored.toString())
                              .arg(defaultIndex);
    theSettings.remove(storeKey);
}

// The counterpart of dropUnofferedStoredOption() for a combo box already in use, whose selection
// may have become hidden. The change is made on the editor and so reaches the copy and the MCU
// like an edit. The default is not checked itself: callers must pass an option that is offered.
void DynoSettings::fallBackFromHiddenOption(DynoSettingId id, int channel, int defaultIndex)
{
    DynoSetting* setting = getSetting(id, channel);
    auto* combo = setting ? setting->getWidgetHelper<QComboBox>(SettingWidgetType_comboBox) : nullptr;
    if (!combo)
        return;
    const int option = combo->currentIndex();
    // An index of -1, a combo box without a selection, falls back too.
    if (option >= 0 && option < combo->count() && !optionHidden(combo, option))
        return;
    qDebug().noquote() << QStringLiteral("Dyno setting %1: option %2 is not offered here, the default %3 is used")
                              .arg(setting->key)
                              .arg(option)
                              .arg(defaultIndex);
    combo->setCurrentIndex(defaultIndex);
}

void DynoSettings::waitForLinkQueue()
{
    // Once the link has stalled, later settings skip the wait; otherwise each of them would block
    // the GUI for the whole stall time.
    if (!theMCUThread || linkStalled)
        return;
    int fill = theMCUThread->getTxBufferFill();
    if (fill <= kQueuedFramesLimit)
        return;
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    // Progress means a new lowest fill, not any decrease: in the sequence 40, 38, 39, 38 only the
    // first 38 restarts the stall clock. A queue that merely goes up and down therefore still
    // counts as stalled.
    int lowest = fill;
    while (fill > kQueuedFramesLimit) {
        // The link drains its queue every few milliseconds; one that does not
        // must not hold the GUI for good.
        if (sinceProgress.elapsed() >= kLinkStallMs) {
            linkStalled = true;
            qDebug() << "MCU link takes no configuration writes:" << fill
                     << "frames wait in its queue; the dyno settings are registered without waiting";
            break;
        }
        // This blocks the GUI thread without processing events, so the queue has to be drained by
        // the link's own thread.
        QThread::msleep(1);
        fill = theMCUThread->getTxBufferFill();
        if (fill < lowest) {
            lowest = fill;
            sinceProgress.restart();
        }
    }
    // Summed over the calls, so it holds the total time registration spent waiting.
    linkWaitNs += waited.nsecsElapsed();
}

void DynoSettings::watchStalledLink()
{
    // The writes registration stopped waiting for are still queued in the
    // link: a machine that held the link up longer than the wait has them
    // sent once it runs again, and only a link that never takes them leaves
    // the controller without them. Counted in this thread's turns, not on the
    // clock: a stopped process takes no turns, and a link that is only held
    // up drains in the turns it gets.
    if (!stalledLinkWatch) {
        stalledLinkWatch = new QTimer(this);
        stalledLinkWatch->setInterval(kLinkWatchMs);
        connect(stalledLinkWatch, &QTimer::timeout, this, &DynoSettings::checkStalledLink);
    }
    // Any real fill is below INT_MAX, so the first check counts as progress and sets the
    // reference. Calling this method again restarts the watch with the same timer.
    stalledLinkLowestFill = INT_MAX;
    stalledLinkTurns = 0;
    stalledLinkWatch->start();
}

// Ends the watch in one of three ways: the link is gone, the queue has drained to the limit, or
// too many turns in a row brought no new lowest fill. Fills of 50, 50 and 45 give the turn counts
// 0, 1 and 0 again.
void DynoSettings::checkStalledLink()
{
    McuThread* link = theMCUThread;
    if (!link) {
        stalledLinkWatch->stop();
        return;
    }
    const int fill = link->getTxBufferFill();
    if (fill <= kQueuedFramesLimit) {
        stalledLinkWatch->stop();
        qDebug() << "MCU link took the dyno settings once it ran again:" << fill << "frames wait in its queue";
        return;
    }
    if (fill < stalledLinkLowestFill) {
        stalledLinkLowestFill = fill;
        stalledLinkTurns = 0;
        return;
    }
    if (++stalledLinkTurns < kLinkStallMs / kLinkWatchMs)
        return;
    // Stopped before the message is shown: if the box runs an event loop of its own, the timer
    // could otherwise fire again and open another one.
    stalledLinkWatch->stop();
    qDebug() << "MCU link still takes no configuration writes:" << fill << "frames wait in its queue";
    // The program is usable, the controller may not be.
    Tools::showError(tr("The MCU link stopped taking the dyno settings.\n"
                        "Some of them may not have reached the controller; please restart the program."));
}

void DynoSettings::addHeader(const QString& text)
{
    // Filed under the number of settings registered so far, so a header belongs in front of the
    // setting registered next: after three settings it gets position 3.
    headers.insert(int(pendingIds.size()), text);
}

// ----------------------------------------------------------------- lookups

DynoSetting* DynoSettings::getSetting(DynoSettingId id, int channel) const
{
    const QList<DynoSetting*>* list = (id >= 0 && id < settings.size()) ? settings.at(id) : nullptr;
    // An id that was never registered ends the program, whereas a channel the board lacks gives
    // null. Callers have to check for null but cannot recover from asking too early.
    if (!list) {
        qDebug() << "Setting id" << int(id) << channel << "not initialize";
        qFatal("Trying to getSetting before a setting is initialized.");
    }
    if (channel < 0 || channel >= list->size())
        return nullptr;
    return list->at(channel);
}

// A missing channel reads as 0.0, which callers cannot tell from a stored zero. An unregistered id
// still ends the program in getSetting().
double DynoSettings::getSettingValueDouble(DynoSettingId id, int channel) const
{
    const DynoSetting* setting = getSetting(id, channel);
    return setting ? setting->value().toDouble() : 0.0;
}

// Unlike getSetting() this accepts an unregistered id and returns 0, so it can serve as a loop
// bound at any time.
int DynoSettings::channelCount(DynoSettingId id) const
{
    const QList<DynoSetting*>* list = (id >= 0 && id < settings.size()) ? settings.at(id) : nullptr;
    return list ? int(list->size()) : 0;
}

// Finds the label through the form layout of the editor's parent, so the result is null until the
// editor has been placed in a form.
QLabel* DynoSettings::getSettingLabel(QWidget* editor)
{
    QWidget* page = editor ? editor->parentWidget() : nullptr;
    auto* form = page ? qobject_cast<QFormLayout*>(page->layout()) : nullptr;
    return form ? qobject_cast<QLabel*>(form->labelForField(editor)) : nullptr;
}

void DynoSettings::setSettingVisibility(DynoSettingId id, bool visible, int channel)
{
    DynoSetting* setting = getSetting(id, channel);
    if (!setting)
        return;
    QWidget* editor = setting->widget;
    QWidget* page = editor->parentWidget();
    auto* form = page ? qobject_cast<QFormLayout*>(page->layout()) : nullptr;
    // Through the form the row gives up its spacing as well.
    if (form && form->indexOf(editor) >= 0) {
        form->setRowVisible(editor, visible);
        return;
    }
    editor->setVisible(visible);
    if (QLabel* label = getSettingLabel(editor))
        label->setVisible(visible);
}

// ------------------------------------------------------------ combo rules

void DynoSettings::addComboBoxSlot(DynoSettingId id, ComboBoxSlot slot)
{
    // The signal carries only the index, so the lambda adds the channel. The slot also runs once
    // immediately for each combo box, which brings whatever depends on it into line with the
    // present selection and not just with later changes.
    for (int channel = 0; channel < channelCount(id); ++channel) {
        auto* combo = getSetting(id, channel)->getWidgetHelper<QComboBox>(SettingWidgetType_comboBox);
        if (!combo)
            continue;
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this, slot, channel](int index) { (this->*slot)(index, channel); });
        (this->*slot)(combo->currentIndex(), channel);
    }
}

void DynoSettings::syncSetting(DynoSetting* source, DynoSetting* target)
{
    if (!source || !target)
        return;
    // The source's kind decides the casts for both widgets, so both settings must be of the same
    // kind; this is not checked.
    switch (source->widgetType) {
    case SettingWidgetType_spinBox:
        Tools::cloneSpinBox(static_cast<QSpinBox*>(source->widget), static_cast<QSpinBox*>(target->widget));
        break;
    case SettingWidgetType_doubleSpinBox:
        Tools::cloneDoubleSpinBox(static_cast<QDoubleSpinBox*>(source->widget),
                                  static_cast<QDoubleSpinBox*>(target->widget));
        break;
    case SettingWidgetType_spinBoxWithUnit:
        SpinBoxWithUnit::cloneSpinBoxWithUnit(static_cast<SpinBoxWithUnit*>(source->widget),
                                              static_cast<SpinBoxWithUnit*>(target->widget));
        break;
    case SettingWidgetType_comboBox: {
        // The target ends with the source's options once each, not twice.
        auto* combo = static_cast<QComboBox*>(target->widget);
        {
            // Clearing would announce index -1, which would be sent to the MCU as a setting. The
            // blocker ends before the cloning, so the index taken over from the source is
            // announced normally.
            const QSignalBlocker blocker(combo);
            combo->clear();
        }
        Tools::cloneComboBox(static_cast<QComboBox*>(source->widget), combo);
        break;
    }
    case SettingWidgetType_checkBox:
        Tools::cloneCheckBox(static_cast<QCheckBox*>(source->widget), static_cast<QCheckBox*>(target->widget));
        break;
    case SettingWidgetType_pointVectorEditor:
        PointVectorEditor::clonePointVectorEditor(static_cast<PointVectorEditor*>(source->widget),
                                                  static_cast<PointVectorEditor*>(target->widget));
        break;
    default:
        qDebug() << "widget not supported for sync";
        break;
    }
}

// Cuts the signal connections between the two editor widgets in both directions, whoever made
// them. Connections to the DynoSetting objects stay, so both settings keep their values and go on
// working independently.
void DynoSettings::unsyncSetting(DynoSetting* a, DynoSetting* b)
{
    if (!a || !b)
        return;
    QObject::disconnect(a->widget, nullptr, b->widget, nullptr);
    QObject::disconnect(b->widget, nullptr, a->widget, nullptr);
}

// ------------------------------------------------------------------ others

QString DynoSettings::analyzeSettingValueToString(const QString& key, const QVariant& value) const
{
    for (int id = 0; id < settings.size(); ++id) {
        const QList<DynoSetting*>* list = settings.at(id);
        if (!list)
            continue;
        for (const DynoSetting* setting : *list) {
            if (!setting || setting->widgetType != SettingWidgetType_comboBox || setting->key != key)
                continue;
            // Hidden options are in this list too, so an index recorded on a board with other
            // options still gets its text. A key that no combo box here has, or an index outside
            // the list, falls through to the plain value.
            const QStringList* options = optionLists.value(static_cast<DynoSettingId>(id));
            const int option = value.toInt();
            if (options && option >= 0 && option < options->size())
                return options->at(option);
            return value.toString();
        }
    }
    return value.toString();
}

// Needs the setting registered with at least one channel, since the result of getSetting() is used
// unchecked. Reading through value() makes it usable outside the GUI thread, where the copy
// answers.
DynoType DynoSettings::dynoType() const
{
    return dynoTypeFromStored(getSetting(DynoSettingId_dynoType, 0)->value().toInt());
}

EngineSpeedSource DynoSettings::engineSpeedSource() const
{
    return engineSpeedSourceFromStored(getSetting(DynoSettingId_engineSpeedSource, 0)->value().toInt());
}

double DynoSettings::getRoadSpeedRadius(int roller) const
{
    // The wheel from the project mirror the run thread reads too, so that
    // the GUI and the threads agree on it.
    const std::shared_ptr<const ActiveProjectValues> project = theActiveProjectSnapshot.current();
    // Without an active project the wheel diameter is passed as 0. The shared pointer keeps this
    // set of values alive even if a newer one is published meanwhile.
    const double wheel = project->active ? project->wheelDiameter : 0.0;
    return DynoPhysics::roadSpeedRadius(dynoType(), getSettingValueDouble(DynoSettingId_rollerDiameter, roller),
                                        wheel);
}

bool DynoSettings::isSlipEstimationAvailable() const
{
    return DynoPhysics::slipEstimationAvailable(dynoType(), engineSpeedSource(), theHwInfo.rollers, [this](int roller) {
        // Any support roller index other than 0 counts as a support; a roller whose channel does
        // not exist counts as having none.
        const DynoSetting* support = getSetting(DynoSettingId_rollerSupportRoller, roller);
        return support && support->value().toInt() != 0;
    });
}

void DynoSettings::guardAgainstWheel(QObject* object)
{
    // A wheel event goes to the innermost widget under the mouse: the filter
    // has to sit on every spin box, combo box and line edit inside a compound
    // editor (loss model, argument, curve), not only on the editor itself.
    object->installEventFilter(this);
    // Visits the whole widget tree below the editor but leaves out windows. Guarding an object
    // twice does no harm: Qt moves an already installed filter instead of adding it again.
    for (QObject* child : object->children()) {
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            guardAgainstWheel(child);
    }
}

bool DynoSettings::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        // Ends the event before the editor sees it, so scrolling over a page cannot alter a
        // setting and send it to the MCU.
        return true;
    case QEvent::ChildAdded: {
        // Editors that build parts later (a curve's cell editor, a rebuilt row).
        // Popups (a combo box's list) are windows of their own and may scroll.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        // The child may still be under construction at this point, so it is treated as a plain
        // QWidget and not cast further. Parts it adds later are announced by its own ChildAdded
        // events, which the filter now receives.
        if (child && child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            guardAgainstWheel(child);
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
