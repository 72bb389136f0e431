// The argument editor: source types, units of a constant, the channel picker
// and its lock to a quantity, refused keys, and showing without writing.
#include "ArgumentLineEdit.h"
#include "ArgumentWidget.h"
#include "ChannelFamily.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "Colors.h"
#include "InputChannelsModel.h"
#include "MySettings.h"
#include "QuantityComboBox.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "SelectionDialog.h"
#include "UnitComboBox.h"
#include "functions/Argument.h"
#include "functions/ArgumentType.h"
#include "lib/Unit.h"
#include "lib/Units.h"

#include <QComboBox>
#include <QFile>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <cmath>

namespace {

// Stands in for the functions model: a few live channels of chosen quantities.
class TestFamily : public ChannelFamily
{
public:
    // Returning null for an unknown key is what lets the tests below see a key refused.
    RunChannel* getChannelByKey(const QString& key) const override
    {
        for (RunChannel* channel : channels) {
            if (channel->setup->key == key)
                return channel;
        }
        return nullptr;
    }
    QList<AbstractChannel*> listChannelsForArgument(Quantity quantity) const override
    {
        QList<AbstractChannel*> list;
        for (RunChannel* channel : channels) {
            // A negative quantity means no filter; otherwise only an exact match is offered.
            if (int(quantity) < 0 || channel->setup->quantity == quantity)
                list.append(channel);
        }
        return list;
    }
    QList<AbstractChannel*> getListForChannels() const override { return {}; }
    // Plain pointers to channels that initTestCase creates and cleanupTestCase deletes.
    QList<RunChannel*> channels;
};

TestFamily g_family;

// Looks the unit up in the shared table, so theUnits.init() must have run.
const Unit* unitOf(Quantity quantity, const char* name)
{
    return theUnits.getUnitByQuantityAndName(quantity, QString::fromUtf8(name));
}

} // namespace

// initTestCase and cleanupTestCase run once around the whole set, so the tests share the channels,
// the settings and the input channel model. What one test stores there remains for the next.
class TestArgumentWidget : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void showingWritesNothing();
    void switchingTheSourceType();
    void constantInAnotherUnit();
    void pickerLockedToLogic();
    void pickerWithoutChannels();
    void refusedChannelKey();
    void boundToTheSettings();
    void keyOfAnUnreadableFileIsKept();
};

void TestArgumentWidget::initTestCase()
{
    theUnits.init();
    theColors.init();
    // The tests pick channels by position, so the order matters: 0 and 1 are the logic channels
    // and 2 is the speed. A new entry belongs at the end.
    const struct {
        const char* key;
        Quantity quantity;
    } channels[] = {{"F_runActive", Quantity::Logic}, {"F_fanOn", Quantity::Logic}, {"F_rpm", Quantity::RotationalSpeed}};
    for (const auto& entry : channels) {
        auto* channel = new RunChannel(8, QString::fromLatin1(entry.key), 0, QString::fromLatin1(entry.key),
                                       entry.quantity);
        g_family.channels.append(channel);
    }
    theChannels.registerFamily(Channels::Family_functions, &g_family);
}

void TestArgumentWidget::cleanupTestCase()
{
    // Unregistered before the channels are deleted, so that no lookup can reach a deleted one.
    theChannels.registerFamily(Channels::Family_functions, nullptr);
    qDeleteAll(g_family.channels);
}

// The argument keeps its constant in the base unit while the field shows it converted and rounded
// to six decimals. Writing the shown text back would lose digits, so both checks compare the
// stored number with the full original.
void TestArgumentWidget::showingWritesNothing()
{
    // More digits than the field shows: showing must not round the constant.
    Argument argument;
    argument.quantity = Quantity::Speed;
    argument.unit = unitOf(Quantity::Speed, "km/h");
    argument.setConstant(0.123456789012345, false);
    ArgumentWidget widget(nullptr, &argument);
    QCOMPARE(widget.typeCombo->currentIndex(), int(ArgumentType_constant));
    // 0.123456789 m/s times 3.6 is 0.4444444 km/h, shown with six decimals.
    QCOMPARE(widget.valueEdit->text(), QStringLiteral("0.444444"));
    QVERIFY(!widget.unitCombo->isHidden());
    QCOMPARE(argument.getConstant(), 0.123456789012345);
    // A new source announced by the argument is shown, again without writing.
    argument.setConstant(0.987654321098765, true);
    QCOMPARE(widget.valueEdit->text(), QStringLiteral("3.555556"));
    QCOMPARE(argument.getConstant(), 0.987654321098765);
}

void TestArgumentWidget::switchingTheSourceType()
{
    Argument argument;
    argument.setChannel(g_family.channels.at(2), false);
    ArgumentWidget widget(nullptr, &argument);
    QCOMPARE(widget.valueEdit->text(), QStringLiteral("F_rpm"));
    QVERIFY(widget.valueEdit->isReadOnly());
    QVERIFY(widget.unitCombo->isHidden());

    // Setting the index from code has the same effect as a choice by the operator. The channel key
    // must vanish from the field, since it is no number, and the constant starts at 0.
    widget.typeCombo->setCurrentIndex(ArgumentType_constant);
    QVERIFY(widget.valueEdit->text().isEmpty());
    QVERIFY(!widget.unitCombo->isHidden());
    QCOMPARE(argument.getType(), ArgumentType_constant);
    QCOMPARE(argument.getConstant(), 0.0);

    widget.typeCombo->setCurrentIndex(ArgumentType_null);
    QVERIFY(!widget.valueEdit->isEnabled());
    QCOMPARE(argument.getType(), ArgumentType_null);

    // From an empty value field too the argument takes the new type.
    widget.typeCombo->setCurrentIndex(ArgumentType_constant);
    QCOMPARE(argument.getType(), ArgumentType_constant);
    // The argument follows the field as it is typed, without Enter or a change of focus.
    QTest::keyClicks(widget.valueEdit, QStringLiteral("12.5"));
    QCOMPARE(argument.getConstant(), 12.5);

    // A double click on a constant opens nothing.
    RecordingAnswerer answerer;
    Q_EMIT widget.valueEdit->signal_mouseDoubleClicked();
    QVERIFY(answerer.shown.isEmpty());
}

void TestArgumentWidget::constantInAnotherUnit()
{
    Argument argument;
    argument.quantity = Quantity::Speed;
    argument.unit = unitOf(Quantity::Speed, "km/h");
    argument.setConstant(10 / 3.6, false);
    ArgumentWidget widget(nullptr, &argument);
    QCOMPARE(widget.valueEdit->text(), QStringLiteral("10.000000"));
    widget.unitCombo->setUnit(QStringLiteral("mph"));
    QCOMPARE(argument.unit->name, QStringLiteral("mph"));
    // 10 km/h divided by 1.609344 is 6.213712 mph. The change of unit converts the number shown;
    // it does not reread 10 as mph.
    QCOMPARE(widget.valueEdit->text(), QStringLiteral("6.213712"));
    // The same speed, up to the six decimals of the shown number.
    QVERIFY(std::abs(argument.getConstant() - 10 / 3.6) < 1e-6);
}

void TestArgumentWidget::pickerLockedToLogic()
{
    RecordingAnswerer answerer;
    Argument argument;
    ArgumentWidget widget(nullptr, &argument);
    // The source must be a channel first, because a double click opens the picker only for that
    // type.
    widget.typeCombo->setCurrentIndex(ArgumentType_channel);
    widget.setLockedQuantity(Quantity::Logic);
    QVERIFY(!widget.quantityCombo->isEnabled());
    QCOMPARE(widget.quantityCombo->currentQuantity(), Quantity::Logic);

    QStringList offered;
    // Runs in place of the operator while the picker is open: it notes the offered names, then
    // activates the second row.
    answerer.respond = [&offered](QDialog* dialog) {
        auto* picker = qobject_cast<SelectionDialog*>(dialog);
        for (int row = 0; row < picker->itemModel->rowCount(); ++row)
            offered << picker->itemModel->item(row, 0)->text();
        // The index is taken from the view's own model, since a view accepts only indexes of the
        // model it shows.
        Q_EMIT picker->tableView->activated(picker->tableView->model()->index(1, 0));
        return picker->result();
    };
    Q_EMIT widget.valueEdit->signal_mouseDoubleClicked();
    // F_rpm is missing because its quantity is not logic.
    QCOMPARE(offered, QStringList({"F_runActive", "F_fanOn"}));
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Select Item"));
    QCOMPARE(argument.getChannel(), g_family.channels.at(1));
    QCOMPARE(widget.valueEdit->text(), QStringLiteral("F_fanOn"));
}

void TestArgumentWidget::pickerWithoutChannels()
{
    RecordingAnswerer answerer;
    Argument argument;
    ArgumentWidget widget(nullptr, &argument);
    widget.typeCombo->setCurrentIndex(ArgumentType_channel);
    // No channel of the test family has this quantity, so the list is empty and a message takes
    // the place of the picker.
    widget.quantityCombo->setQuantity(Quantity::Inertia);
    widget.slot_showValueSelector();
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().className, QStringLiteral("QMessageBox"));
    QCOMPARE(answerer.shown.first().text,
             QStringLiteral("No channel with type \"%1\" is available")
                 .arg(theUnits.quantityNames.at(int(Quantity::Inertia))));
}

void TestArgumentWidget::refusedChannelKey()
{
    RecordingAnswerer answerer;
    Argument argument;
    argument.setChannel(g_family.channels.at(0), false);
    ArgumentWidget widget(nullptr, &argument);
    widget.valueEdit->setText(QStringLiteral("F_missing"));
    // Exactly one message: clearing the field afterwards must not be treated as another wrong key.
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().text, QStringLiteral("Channel key 'F_missing' is invalid for argument"));
    QVERIFY(widget.valueEdit->text().isEmpty());
    // The type stays at channel but the earlier F_runActive is dropped, so a refused key does not
    // leave the old source working unseen.
    QCOMPARE(argument.getType(), ArgumentType_channel);
    QCOMPARE(argument.getChannel(), nullptr);
}

void TestArgumentWidget::boundToTheSettings()
{
    // Type 2 stands for a channel, as the value beside it is a key. Both entries are stored before
    // binding, which reads them.
    theSettings.setValue(QStringLiteral("UserSetting/DynoSetting/gate/type"), 2);
    theSettings.setValue(QStringLiteral("UserSetting/DynoSetting/gate/value"), QStringLiteral("F_runActive"));
    Argument argument;
    ArgumentWidget widget(nullptr, &argument);
    // The settings keys are built from the object name, so it must be set before bindToSettings.
    widget.setObjectName(QStringLiteral("DynoSetting/gate"));
    widget.bindToSettings(theSettings);
    QCOMPARE(widget.valueEdit->objectName(), QStringLiteral("DynoSetting/gate/value"));
    QCOMPARE(argument.getChannel(), g_family.channels.at(0));
    widget.typeCombo->setCurrentIndex(ArgumentType_null);
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/DynoSetting/gate/type")).toInt(), 0);
}

// One input-channel file that cannot be read must not wipe the settings that
// name its channels: the key stays as stored (and is logged); a key of a
// family whose file was read is still refused.
void TestArgumentWidget::keyOfAnUnreadableFileIsKept()
{
    RecordingAnswerer answerer;
    QFile file(theSettings.settingsDir.filePath(QStringLiteral("inputChannels.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<inputChannels><inputChannel name=\"Lamp\"");
    // Closed before loading so that the buffered text reaches the disk.
    file.close();
    // The shared model is loaded and not a local one, because the widget can learn only from it
    // that the key's file was not read.
    theInputChannelsModel.loadFromFile();
    QCOMPARE(answerer.shown.size(), 1); // the unreadable file is reported
    QVERIFY(theInputChannelsModel.keyOfUnreadFile(QStringLiteral("I_Lamp")));
    QVERIFY(!theInputChannelsModel.keyOfUnreadFile(QStringLiteral("F_Lamp")));

    theSettings.setValue(QStringLiteral("UserSetting/DynoSetting/lamp/type"), 2);
    theSettings.setValue(QStringLiteral("UserSetting/DynoSetting/lamp/value"), QStringLiteral("I_Lamp"));
    Argument argument;
    ArgumentWidget widget(nullptr, &argument);
    widget.setObjectName(QStringLiteral("DynoSetting/lamp"));
    widget.bindToSettings(theSettings);
    QCOMPARE(widget.valueEdit->text(), QStringLiteral("I_Lamp"));
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/DynoSetting/lamp/value")).toString(),
             QStringLiteral("I_Lamp"));
    // The argument waits as a channel source without a channel; falling back to another type would
    // change what the settings say.
    QCOMPARE(argument.getType(), ArgumentType_channel);
    QCOMPARE(argument.getChannel(), nullptr);
    // Still the one message from loading the file: binding raises no second one for the key that
    // is kept.
    QCOMPARE(answerer.shown.size(), 1);

    // The F_ family did not come from the unreadable file, so its unknown key gets the usual
    // message and the field is cleared.
    widget.valueEdit->setText(QStringLiteral("F_missing"));
    QCOMPARE(answerer.shown.size(), 2);
    QVERIFY(widget.valueEdit->text().isEmpty());
}

QTEST_MAIN(TestArgumentWidget)
#include "tst_argument_widget.moc"
