// Record forms: building one changes nothing, every way of leaving without Ok
// puts every kind of bound field back, Ok keeps the edits, and the name check
// refuses empty and taken names.
#include "AbstractParameterEditorDialog.h"
#include "ArgumentWidget.h"
#include "CanDataHexEdit.h"
#include "CanIdLineEdit.h"
#include "CanMaskLineEdit.h"
#include "ChannelSetup.h"
#include "ChannelSetupDescriptor.h"
#include "ChannelSetupWidget.h"
#include "ColorButton.h"
#include "Colors.h"
#include "FormStandIns.h"
#include "HexDataLineEdit.h"
#include "LogCapture.h"
#include "MenuDriver.h"
#include "ParameterEditorManager.h"
#include "QuantityComboBox.h"
#include "RecordingAnswerer.h"
#include "SpinBoxWithUnit.h"
#include "UnitComboBox.h"
#include "functions/Argument.h"
#include "functions/ArgumentType.h"
#include "lib/Unit.h"
#include "lib/Units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace {

// A record with one field of every kind a form backs up.
struct Record {
    // The constructor looks units up in theUnits, so initTestCase() has to fill that table before
    // the first Record is built. snapshot() later reads unit->name and speed.second->name through
    // these pointers without a null check.
    Record()
        : shortcut(new QShortcut(&shortcutHolder))
    {
        unit = theUnits.getUnitByQuantityAndName(Quantity::Power, QStringLiteral("kW"));
        speed = {25.0, theUnits.getUnitByQuantityAndName(Quantity::Speed, QStringLiteral("km/h"))};
        setup.key = QStringLiteral("C_engine");
        setup.displayName = QStringLiteral("Engine");
        setup.quantity = Quantity::Temperature;
        setup.unit = theUnits.getUnitByQuantityAndName(Quantity::Temperature, QStringLiteral("°C"));
        setup.decimals = 1;
        setup.alarmHigh = 393.15;
        setup.rangeMax = 400;
        // Done here, before a test takes its first snapshot, so whatever sanitize() adjusts is
        // already part of the baseline and cannot look like an edit made by the form.
        setup.sanitize();
        argument.setConstant(2.5, false);
        argument.quantity = Quantity::Voltage;
        argument.unit = theUnits.getUnitByQuantityAndName(Quantity::Voltage, QStringLiteral("V"));
        trigger.setup.interval = 250;
        labels = {{0, QStringLiteral("OK")}, {1, QStringLiteral("Error")}};
        shortcut->setKey(QKeySequence(QStringLiteral("Ctrl+L")));
    }

    const Unit* unit = nullptr;
    // Within the editor's range of -100 to 100 and exact with three decimals. A start value that
    // the spin box had to clamp or round could not be compared unchanged after building.
    double number = 1.25;
    ValueWithUnit speed;
    bool flag = true;
    qint32 count = 7;
    Endianness endianness = Endianness_little;
    Quantity quantity = Quantity::Pressure;
    quint32 mask = 0x1FFFFFFF;
    // Eight different bytes, so that a lost, swapped or zeroed byte shows up in the comparison.
    quint64 canData = 0x0102030405060708ull;
    QString name = QStringLiteral("engine");
    QByteArray bytes = QByteArrayLiteral("010C");
    ChannelSetup setup;
    Argument argument;
    Trigger trigger;
    NamedChannel channel;
    QMap<int, QString> labels;
    QColor color = QColor(10, 20, 30);
    QWidget shortcutHolder;
    // Owned by shortcutHolder as its parent. The holder must stay declared before this member,
    // because members are constructed in declaration order and the constructor passes the holder's
    // address to the new shortcut.
    QShortcut* shortcut;
    GamepadEvent gamepad;
};

// Every field as text, all 64 bits of the CAN word and every setup property
// included, so that a failed comparison names the field.
QStringList snapshot(const Record& record)
{
    QStringList fields;
    fields << QStringLiteral("unit=") + record.unit->name;
    // Seventeen significant digits tell two different doubles apart, so a value that comes back
    // slightly rounded fails the comparison. Speed uses the same format below.
    fields << QStringLiteral("number=%1").arg(record.number, 0, 'g', 17);
    fields << QStringLiteral("speed=%1 %2").arg(record.speed.first, 0, 'g', 17).arg(record.speed.second->name);
    fields << QStringLiteral("flag=%1").arg(record.flag);
    fields << QStringLiteral("count=%1").arg(record.count);
    fields << QStringLiteral("endianness=%1").arg(int(record.endianness));
    fields << QStringLiteral("quantity=%1").arg(int(record.quantity));
    // Padded to eight hex digits: the start value gives 1fffffff and the edited mask gives
    // 000007ff.
    fields << QStringLiteral("mask=%1").arg(record.mask, 8, 16, QLatin1Char('0'));
    fields << QStringLiteral("canData=%1").arg(record.canData, 16, 16, QLatin1Char('0'));
    fields << QStringLiteral("name=") + record.name;
    // Hex keeps the text unambiguous whatever bytes are stored. The start value is four ASCII
    // characters, so it appears as 30313043.
    fields << QStringLiteral("bytes=") + QString::fromLatin1(record.bytes.toHex());
    // The "setup." and "argument." prefixes carry meaning: leavingWithoutOkRestoresEveryKind()
    // takes a dot in the key as the sign of a sub-property that editEverything() may leave alone.
    // A plain field name must therefore contain no dot.
    for (const auto& attribute : record.setup.xmlAttributes())
        fields << QStringLiteral("setup.") + attribute.first + QLatin1Char('=') + attribute.second;
    // Added by hand next to the attributes, and by type key alone: a change inside a gate of the
    // same type would not show in this entry.
    fields << QStringLiteral("setup.gate=") + record.setup.alarmGate->typeKey();
    for (const auto& attribute : record.argument.xmlAttributes())
        fields << QStringLiteral("argument.") + attribute.first + QLatin1Char('=') + attribute.second;
    fields << QStringLiteral("trigger=%1/%2").arg(record.trigger.setup.interval).arg(storedNumber(record.trigger.setup.mode));
    fields << QStringLiteral("child=") + record.channel.childName;
    fields << QStringLiteral("labels=") + ChannelSetup::stringFromLabels(record.labels);
    fields << QStringLiteral("color=") + record.color.name();
    fields << QStringLiteral("shortcut=") + record.shortcut->key().toString();
    fields << QStringLiteral("gamepad=") + record.gamepad.getSaveString();
    return fields;
}

// Turns a snapshot into a lookup by field name, so that two snapshots can be compared field by
// field even if one has more attributes than the other.
QMap<QString, QString> fieldMap(const QStringList& fields)
{
    QMap<QString, QString> map;
    for (const QString& field : fields) {
        // The split is at the first equals sign: "count=7" becomes "count" and "7", and further
        // equals signs stay in the value. Names must be unique, since a repeated one would
        // overwrite the earlier entry.
        const int equals = field.indexOf(QLatin1Char('='));
        map.insert(field.left(equals), field.mid(equals + 1));
    }
    return map;
}

// A record dialog as the channel models build them: a form beside the
// channel-setup editor, the name row first, Ok and Cancel last.
class RecordDialog : public AbstractParameterEditorDialog
{
public:
    // Adds no rows. build() is a separate step so that a test can attach spies or fill
    // existingNames before the editors come into being.
    explicit RecordDialog(QWidget* parent = nullptr)
        : AbstractParameterEditorDialog(parent)
    {
    }

    // The editors keep pointers into the record and write to it while the user types, so the
    // record must outlive the dialog. The tests get this by declaring the Record first, as locals
    // are destroyed in reverse order.
    void build(Record& record)
    {
        auto* box = new QHBoxLayout(this);
        auto* form = new QFormLayout;
        form->setLabelAlignment(Qt::AlignRight);
        box->addLayout(form);
        ParameterEditorManager* manager = parameterEditorManager;
        // Has to be set before the first row is added. rowsWithoutForm() shows what the manager
        // does when there is no layout.
        manager->layout = form;
        // This editor goes into the inherited nameLineEdit, not into a member of this class. It is
        // the field that the name tests fill in.
        nameLineEdit = manager->addEditor_channelName(QStringLiteral("Name"), &record.channel);
        nameEdit = manager->addEditor(QStringLiteral("Text"), &record.name);
        manager->addLayoutLine();
        // From here on the pointer's type mostly picks the addEditor overload, so changing a
        // field's type in Record changes the editor it gets. Where one C++ type can mean several
        // things, as with the mask or the CAN word, a suffixed method is called instead.
        unitCombo = manager->addEditor(QStringLiteral("Unit"), &record.unit, Quantity::Power);
        numberBox = manager->addEditor(QStringLiteral("Number"), &record.number, -100, 100, 3);
        speedBox = manager->addEditor_withUnit(QStringLiteral("Speed"), &record.speed, Quantity::Speed, 0, 1000, 2);
        flagBox = manager->addEditor(QStringLiteral("Flag"), &record.flag);
        countBox = manager->addEditor(QStringLiteral("Count"), &record.count, 0, 100);
        endiannessCombo = manager->addEditor(QStringLiteral("Byte order"), &record.endianness);
        quantityCombo = manager->addEditor(QStringLiteral("Quantity"), &record.quantity);
        maskEdit = manager->addEditor_canMask(QStringLiteral("Mask"), &record.mask);
        canDataEdit = manager->addEditor_canDataHex(QStringLiteral("Data"), &record.canData);
        bytesEdit = manager->addEditor(QStringLiteral("Request"), &record.bytes);
        labelsEdit = manager->addEditor_enumLabels(QStringLiteral("Labels"), &record.labels);
        colorButton = manager->addEditor(QStringLiteral("Colour"), &record.color);
        shortcutWidget = manager->addEditor(QStringLiteral("Key"), record.shortcut);
        gamepadWidget = manager->addEditor(QStringLiteral("Game pad"), &record.gamepad);
        argumentWidget = manager->addEditor(&record.argument);
        triggerWidget = manager->addEditor(&record.trigger);
        form->addRow(buttonBox);
        // Goes into the outer horizontal box and not into the form, which puts the setup editor to
        // the right of the rows and the buttons.
        setupWidget = manager->addEditor(&record.setup, true, true, box);
    }

    // Decides whether Ok may close the dialog. The name is the sole condition here; the other rows
    // are not checked.
    bool validate() override { return validateName(); }

    // This pointer and those below are null until build() has run, so editEverything() must not be
    // called earlier.
    QLineEdit* nameEdit = nullptr;
    UnitComboBox* unitCombo = nullptr;
    QDoubleSpinBox* numberBox = nullptr;
    SpinBoxWithUnit* speedBox = nullptr;
    QCheckBox* flagBox = nullptr;
    QSpinBox* countBox = nullptr;
    QComboBox* endiannessCombo = nullptr;
    QuantityComboBox* quantityCombo = nullptr;
    CanMaskLineEdit* maskEdit = nullptr;
    CanDataHexEdit* canDataEdit = nullptr;
    QLineEdit* bytesEdit = nullptr;
    QPlainTextEdit* labelsEdit = nullptr;
    ColorButton* colorButton = nullptr;
    ShortcutWidget* shortcutWidget = nullptr;
    GamepadEventWidget* gamepadWidget = nullptr;
    ArgumentWidget* argumentWidget = nullptr;
    TriggerWidget* triggerWidget = nullptr;
    ChannelSetupWidget* setupWidget = nullptr;
};

// What an operator does to every row, through the editors.
void editEverything(RecordDialog& dialog)
{
    // The edits go through the widgets and not into the record, which makes the test cover the
    // path from editor signal to bound field. Each new value must differ from the one Record
    // starts with, or the "not edited" check fails. A new row in build() needs a line here too.
    dialog.nameLineEdit->setText(QStringLiteral("cylinderHead"));
    // setText() emits textChanged but not textEdited, so this reaches the record because the row
    // reacts to programmatic changes as well as to typing.
    dialog.nameEdit->setText(QStringLiteral("changed"));
    dialog.unitCombo->setUnit(QStringLiteral("PS"));
    dialog.numberBox->setValue(-42.5);
    dialog.speedBox->setValue(80);
    // Number and unit share one snapshot entry, so this entry changes as soon as either of them
    // does.
    dialog.speedBox->slot_setUnit(theUnits.getUnitByQuantityAndName(Quantity::Speed, QStringLiteral("mph")));
    dialog.flagBox->setChecked(false);
    dialog.countBox->setValue(99);
    // Item 0 must be something other than the little-endian start value, otherwise nothing would
    // change.
    dialog.endiannessCombo->setCurrentIndex(0);
    dialog.quantityCombo->setQuantity(Quantity::Torque);
    dialog.maskEdit->setText(QStringLiteral("7FF"));
    // Only the upper four bytes change: all eight must come back.
    dialog.canDataEdit->setText(QStringLiteral("AABBCCDD05060708"));
    dialog.bytesEdit->setText(QStringLiteral("0902"));
    dialog.labelsEdit->setPlainText(QStringLiteral("5=Five"));
    dialog.colorButton->setColor(Qt::yellow);
    dialog.shortcutWidget->setKeySequence(QKeySequence(QStringLiteral("Ctrl+K")));
    // Emits the widget's own signal in place of a real button press, so no game pad has to be
    // connected.
    Q_EMIT dialog.gamepadWidget->signal_eventChanged(QStringLiteral("2:7"));
    // The enum value serves as the item index, which works as long as the combo lists its items in
    // the order of ArgumentType.
    dialog.argumentWidget->typeCombo->setCurrentIndex(ArgumentType_null);
    dialog.triggerWidget->modeCombo->setCurrentIndex(1);
    dialog.triggerWidget->intervalSpinBox->setValue(5000);
    // The setup editor writes these three edits into the record at once but holds back
    // signal_setupChanged for a short while. The tests rely on both halves: a snapshot taken right
    // after this function already has the new values, while a spy on the setup has seen nothing
    // yet.
    dialog.setupWidget->displayNameEdit->setText(QStringLiteral("Head temperature"));
    dialog.setupWidget->alarmHighSpinBox->setValue(150);
    dialog.setupWidget->decimalsSpinBox->setValue(3);
}

} // namespace

// Qt Test runs the private slots in declaration order, initTestCase() once before the others, and
// a slot with a _data partner once per row. Records, dialogs and managers are locals of each test;
// what the tests share is the global tables filled at the start.
class TestRecordForms : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void buildingWritesAndAnnouncesNothing();
    void leavingWithoutOkRestoresEveryKind_data();
    void leavingWithoutOkRestoresEveryKind();
    void cancelWithoutEditsAnnouncesOnce();
    void okKeepsEditsAndAnnouncesPendingSetupChange();
    void nameCheck_data();
    void nameCheck();
    void enumerationRows();
    void smallRows();
    void baudRateMenu();
    void rowsWithoutForm();
};

void TestRecordForms::initTestCase()
{
    theUnits.init();
    theColors.init();
    theChannelSetupDescriptor.init();
}

void TestRecordForms::buildingWritesAndAnnouncesNothing()
{
    Record record;
    const QStringList before = snapshot(record);
    RecordDialog dialog;
    // The spies are attached before build(), so a signal sent while an editor is being filled with
    // its start value is caught as well.
    QSignalSpy changed(dialog.parameterEditorManager, &ParameterEditorManagerBase::signal_parametersChanged);
    QSignalSpy setupChanged(&record.setup, &ChannelSetup::signal_setupChanged);
    QSignalSpy argumentChanged(&record.argument, &Argument::signal_updateWidget);
    dialog.build(record);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Past the setup editor's delay: nothing was held back either.
    QTest::qWait(650);
    QCOMPARE(snapshot(record), before);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(setupChanged.count(), 0);
    QCOMPARE(argumentChanged.count(), 0);
    // One backup for each bound field: sixteen labelled rows from Name to Game pad, plus argument,
    // trigger and setup. The separator line and the button row add none. Adding an editor to
    // build() raises this number.
    QCOMPARE(dialog.parameterEditorManager->getBackups().size(), 19);
}

void TestRecordForms::leavingWithoutOkRestoresEveryKind_data()
{
    // The strings are matched in the test body, where anything other than "cancel" or "escape"
    // closes the window.
    QTest::addColumn<QString>("way");
    QTest::newRow("Cancel button") << QStringLiteral("cancel");
    QTest::newRow("Escape key") << QStringLiteral("escape");
    QTest::newRow("window close button") << QStringLiteral("close");
}

void TestRecordForms::leavingWithoutOkRestoresEveryKind()
{
    QFETCH(QString, way);
    Record record;
    const QStringList before = snapshot(record);
    RecordDialog dialog;
    dialog.build(record);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // What the setup's users last heard it say.
    QString heardName;
    double heardAlarm = 0;
    // The values are copied at the moment of the signal. Reading the record at the end would show
    // that it was restored, but not whether listeners were told after the restore or were left
    // with the edited values.
    connect(&record.setup, &ChannelSetup::signal_setupChanged, this, [&]() {
        heardName = record.setup.displayName;
        heardAlarm = record.setup.alarmHigh;
    });
    QSignalSpy changed(dialog.parameterEditorManager, &ParameterEditorManagerBase::signal_parametersChanged);

    editEverything(dialog);
    // Every kind was really changed, so that the restore has something to do.
    const QMap<QString, QString> was = fieldMap(before);
    const QMap<QString, QString> now = fieldMap(snapshot(record));
    for (auto it = was.cbegin(); it != was.cend(); ++it) {
        // Names without a dot must all have changed. Of the dotted ones just the four listed here
        // are touched by editEverything(); others, such as setup.gate, may stay the same.
        const bool checked = !it.key().contains(QLatin1Char('.'))
                             || QStringList({"setup.displayName", "setup.alarmHigh", "setup.decimals", "argument.type"})
                                    .contains(it.key());
        // An attribute that the edited record no longer writes reads as an empty string here and
        // so counts as changed, unless it was empty before.
        if (checked)
            QVERIFY2(now.value(it.key()) != it.value(), qPrintable(QStringLiteral("not edited: ") + it.key()));
    }
    QCOMPARE(record.canData, 0xAABBCCDD05060708ull);
    QVERIFY(changed.count() > 0);
    // Emptied so that the count checked after leaving covers the announcements made on the way out
    // and not those of the edits.
    changed.clear();

    if (way == QStringLiteral("cancel"))
        dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
    else if (way == QStringLiteral("escape"))
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        dialog.close();

    // Rejected is also what result() gives for a dialog that has not finished yet, so the
    // visibility check after it is needed to show that the dialog really closed.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(snapshot(record), before);
    QCOMPARE(record.canData, 0x0102030405060708ull);
    // At least the restore's own announcement (the held-back setup edit may come first).
    QVERIFY(changed.count() >= 1);
    // The setup's edit was announced before the restore and the restore after it.
    QCOMPARE(heardName, QStringLiteral("Engine"));
    // Tells a proper announcement from none: heardAlarm starts at 0 and would still be 0 if the
    // setup had not sent its signal.
    QCOMPARE(heardAlarm, 393.15);
}

void TestRecordForms::cancelWithoutEditsAnnouncesOnce()
{
    Record record;
    const QStringList before = snapshot(record);
    RecordDialog dialog;
    dialog.build(record);
    QSignalSpy changed(dialog.parameterEditorManager, &ParameterEditorManagerBase::signal_parametersChanged);
    QSignalSpy setupChanged(&record.setup, &ChannelSetup::signal_setupChanged);
    // Calls the restore directly, without showing the dialog or pressing Cancel, so the counts
    // below belong to this one call.
    dialog.parameterEditorManager->slot_restoreBackups();
    // One signal for the whole restore, not one for each of the 19 backups.
    QCOMPARE(changed.count(), 1);
    // The setup held its backed-up values already, so its own listeners are not disturbed.
    QCOMPARE(setupChanged.count(), 0);
    QCOMPARE(snapshot(record), before);
    // The backups stay: a second restore writes the same again.
    dialog.parameterEditorManager->slot_restoreBackups();
    // The spy is not cleared in between, so 2 means one more announcement, even though the second
    // restore changed nothing either.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(snapshot(record), before);
}

void TestRecordForms::okKeepsEditsAndAnnouncesPendingSetupChange()
{
    Record record;
    RecordDialog dialog;
    // Must not contain "cylinderHead", the name that editEverything() enters, or Ok would be
    // refused.
    dialog.existingNames = {QStringLiteral("intake")};
    dialog.build(record);
    QSignalSpy setupChanged(&record.setup, &ChannelSetup::signal_setupChanged);
    editEverything(dialog);
    // Taken before Ok, so the comparison below shows that accepting neither puts a field back nor
    // alters one.
    const QStringList edited = snapshot(record);
    // Ok well within the setup editor's delay.
    QCOMPARE(setupChanged.count(), 0);
    dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Three setup properties were edited, yet one signal is sent: Ok does not wait for the delay
    // to run out but announces the pending edits together.
    QCOMPARE(setupChanged.count(), 1);
    QCOMPARE(snapshot(record), edited);
    // Guards against comparing two equally unedited snapshots: the new name must really be there.
    QCOMPARE(record.setup.displayName, QStringLiteral("Head temperature"));
}

void TestRecordForms::nameCheck_data()
{
    QTest::addColumn<QString>("name");
    // The exact message expected. An empty text means that the name is accepted and the dialog
    // closes.
    QTest::addColumn<QString>("refusal");
    QTest::newRow("empty") << QString() << QStringLiteral("Name cannot be empty");
    QTest::newRow("taken") << QStringLiteral("intake") << QStringLiteral("Channel with name intake already exists");
    // The comparison is case-sensitive, so "Intake" may stand next to "intake".
    QTest::newRow("taken in another case") << QStringLiteral("Intake") << QString();
    // The name is not trimmed: three blanks count as non-empty and are stored as three blanks.
    QTest::newRow("blanks only") << QStringLiteral("   ") << QString();
    QTest::newRow("own name") << QStringLiteral("engine") << QString();
}

void TestRecordForms::nameCheck()
{
    QFETCH(QString, name);
    QFETCH(QString, refusal);
    // Has to exist before Ok is clicked, because the refusal is read from the messages it has
    // recorded.
    RecordingAnswerer answerer;
    Record record;
    RecordDialog dialog;
    // The opener leaves the edited record's own name out.
    dialog.existingNames = {QStringLiteral("intake"), QStringLiteral("exhaust")};
    dialog.build(record);
    dialog.show();
    dialog.nameLineEdit->setText(name);
    dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    if (refusal.isEmpty()) {
        QVERIFY(answerer.shown.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(record.channel.childName, name);
    } else {
        QCOMPARE(answerer.shown.size(), 1);
        QCOMPARE(answerer.shown.first().text, refusal);
        // Refused: still open, the edit still in the record.
        QVERIFY(dialog.isVisible());
        // Edits reach the record before the check runs. The check decides whether the dialog may
        // close, not whether the field is written.
        QCOMPARE(record.channel.childName, name);
    }
}

void TestRecordForms::enumerationRows()
{
    QWidget parent;
    ParameterEditorManager manager(&parent);
    auto* form = new QFormLayout(&parent);
    manager.layout = form;

    // A stored value no item has selects the first item and stays.
    auto parity = static_cast<QSerialPort::Parity>(1);
    QComboBox* parityCombo = manager.addEditor(QStringLiteral("Parity"), &parity);
    QCOMPARE(parityCombo->currentIndex(), 0);
    QCOMPARE(int(parity), 1);
    // Item 2 writes OddParity, which is 3 in QSerialPort: the value stored with the item is used
    // and not its index.
    parityCombo->setCurrentIndex(2);
    QCOMPARE(parity, QSerialPort::OddParity);

    // Of two items with the stored value the later one is selected.
    qint32 doubled = 4;
    QComboBox* twice = manager.addEditor_comboBox(
        QStringLiteral("Twice"), &doubled, {{4, QStringLiteral("first")}, {4, QStringLiteral("second")}});
    QCOMPARE(twice->currentText(), QStringLiteral("second"));

    auto stopBits = QSerialPort::TwoStop;
    QComboBox* stopCombo = manager.addEditor(QStringLiteral("Stop"), &stopBits);
    QCOMPARE(stopCombo->currentText(), QStringLiteral("Two stop"));
    // Position and value differ here as well: item 1 carries 3, the value of
    // QSerialPort::OneAndHalfStop.
    QCOMPARE(stopCombo->itemData(1).toInt(), 3);

    SamplingMode sampling = SamplingMode::Interpolate;
    QComboBox* samplingCombo = manager.addEditor(QStringLiteral("Sampling"), &sampling);
    QCOMPARE(samplingCombo->itemText(0), QStringLiteral("sample and hold ⋰⋱⋰⋱⋰⋱"));
    QCOMPARE(samplingCombo->currentIndex(), 1);
    samplingCombo->setCurrentIndex(0);
    QCOMPARE(sampling, SamplingMode::SampleAndHold);

    PriorityGroup group = PriorityGroup_1000;
    QComboBox* groupCombo = manager.addEditor(QStringLiteral("Poll rate"), &group);
    QCOMPARE(groupCombo->count(), 13);
    QCOMPARE(groupCombo->currentText(), QStringLiteral("1/1000"));

    ModbusFunctionCode code = ModbusFunctionCode_readInputRegisters;
    QComboBox* codeCombo = manager.addEditor(QStringLiteral("Function"), &code);
    QCOMPARE(codeCombo->currentText(), QStringLiteral("0x04 Read input registers"));

    // Without a registry every vehicle parameter is listed, "-" first.
    auto parameter = static_cast<VehicleParamId>(-1);
    QComboBox* parameterCombo = manager.addEditor(QStringLiteral("Vehicle"), &parameter);
    QCOMPARE(parameterCombo->count(), 23);
    QCOMPARE(parameterCombo->itemText(0), QStringLiteral("-"));
    QCOMPARE(parameterCombo->currentIndex(), 0);
    // The "-" item takes index 0 and stands for -1, so the parameters are shifted by one: item 19
    // writes 18.
    parameterCombo->setCurrentIndex(19);
    QCOMPARE(int(parameter), 18);
}

void TestRecordForms::smallRows()
{
    QWidget parent;
    ParameterEditorManager manager(&parent);
    manager.layout = new QFormLayout(&parent);

    // A 0-based connector shown 1-based.
    int connector = 0;
    // The offset is added for display and taken off again when writing: 0 is shown as 1, and
    // entering 2 stores 1.
    QSpinBox* connectorBox = manager.addEditor_withOffset(QStringLiteral("CAN"), &connector, 1, 2);
    QCOMPARE(connectorBox->value(), 1);
    connectorBox->setValue(2);
    QCOMPARE(connector, 1);

    auto dataBits = QSerialPort::Data8;
    // The box shows the enum's numeric value directly, which works because Data5 to Data8 have the
    // values 5 to 8.
    QSpinBox* bitsBox = manager.addEditor(QStringLiteral("Bits"), &dataBits);
    QCOMPARE(bitsBox->minimum(), 5);
    QCOMPARE(bitsBox->maximum(), 8);
    bitsBox->setValue(7);
    QCOMPARE(dataBits, QSerialPort::Data7);

    // Typed text becomes its bytes.
    QByteArray request;
    QLineEdit* requestEdit = manager.addEditor(QStringLiteral("Request"), &request);
    QTest::keyClicks(requestEdit, QStringLiteral("010D"));
    // The characters are stored as typed, four bytes for "010D", and are not decoded into the two
    // bytes 01 and 0D.
    QCOMPARE(request, QByteArrayLiteral("010D"));

    int identifier = 0x7DF;
    CanIdLineEdit* idEdit = manager.addEditor_canId(QStringLiteral("Id"), &identifier);
    idEdit->setCanId(0x7E8);
    QCOMPARE(identifier, 0x7E8);

    int word = 0x1234;
    HexDataLineEdit* wordEdit = manager.addEditor_hex16(QStringLiteral("Word"), &word);
    QCOMPARE(wordEdit->text(), QStringLiteral("1234"));
    wordEdit->setText(QStringLiteral("BEEF"));
    // The upper bit of the 16 is set, and the int still gets the positive value 48879: there is no
    // sign extension.
    QCOMPARE(word, 0xBEEF);

    // A value slot reached by anything but one of the form's editors writes nothing.
    QSignalSpy changed(&manager, &ParameterEditorManagerBase::signal_parametersChanged);
    // invokeMethod() returns false if there is no such slot. Without this check a renamed slot
    // would leave the word unchanged too and the test would prove nothing.
    QVERIFY(QMetaObject::invokeMethod(&manager, "slot_int", Qt::DirectConnection, Q_ARG(int, 5)));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(word, 0xBEEF);
}

void TestRecordForms::baudRateMenu()
{
    QWidget parent;
    ParameterEditorManager manager(&parent);
    manager.layout = new QFormLayout(&parent);
    // A rate that is not in the menu, so the final value can come from nothing but the chosen
    // entry.
    int baudRate = 500000;
    QSpinBox* baudBox = manager.addEditor_baudrate(QStringLiteral("Baud"), &baudRate);
    QCOMPARE(baudBox->minimum(), 10);
    QCOMPARE(baudBox->maximum(), 2147483647);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Must be created before the signal goes out, since the menu has been opened and answered by
    // the time the emit below returns.
    MenuDriver driver({QStringLiteral("9600")});
    // Stands in for a right click on the spin box.
    Q_EMIT baudBox->customContextMenuRequested(QPoint(2, 2));
    QVERIFY(driver.opened);
    QCOMPARE(driver.entries,
             QStringList({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
    QCOMPARE(baudRate, 9600);
}

void TestRecordForms::rowsWithoutForm()
{
    LogCapture log;
    QWidget parent;
    ParameterEditorManager manager(&parent);
    QString text = QStringLiteral("kept");
    QLineEdit* edit = manager.addEditor(QStringLiteral("Text"), &text);
    // With no form to put it in, the editor becomes a plain child of the manager's parent, and its
    // binding to the text still works.
    QCOMPARE(edit->parentWidget(), &parent);
    QCOMPARE(edit->text(), QStringLiteral("kept"));
    edit->setText(QStringLiteral("typed"));
    QCOMPARE(text, QStringLiteral("typed"));
    manager.addLayoutLine();
    // Counted from the start of the test, so adding the text row and the separator line together
    // logged one message.
    QCOMPARE(log.count(QStringLiteral("Layout not set")), 1);
    ChannelSetup setup;
    manager.addEditor(&setup, false, false, nullptr);
    QCOMPARE(log.count(QStringLiteral("Layout not set")), 2);
    // The message does not stop the work: the setup editor is created and remembered although it
    // has no layout to go into.
    QVERIFY(manager.channelSetupWidget);
}

QTEST_MAIN(TestRecordForms)
#include "tst_record_forms.moc"
