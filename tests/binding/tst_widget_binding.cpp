// Binding of widgets to settings keys: restore without change signals, the
// re-announcement that writes the current value, the change slots, and the
// program's own widgets (with stand-ins for those of later layers).
#include "AbstractTestDialog.h"
#include "ArgumentLineEdit.h"
#include "ArgumentWidget.h"
#include "DynoSettingsLossModelEditor.h"
#include "PointVectorEditor.h"
#include "ShortcutWidget.h"
#include "ColorButton.h"
#include "Colors.h"
#include "Fonts.h"
#include "IconButton.h"
#include "Icons.h"
#include "LineEditWithHistory.h"
#include "MySettings.h"
#include "QuantityComboBox.h"
#include "SpinBoxWithUnit.h"
#include "UnitComboBox.h"
#include "Units.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

namespace {

// The store key of a bound widget is this group plus its object name. Names may contain slashes
// themselves: "DynoSetting/after" gives "UserSetting/DynoSetting/after".
QString key(const QString& name)
{
    return QStringLiteral("UserSetting/") + name;
}

// Hands back the same pointer with its own type, so a widget can be created and named in one
// expression. The name has to be set before binding, since the key is made from it.
template<class W>
W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

// Syncs first, because QSettings holds changes back and the file could still show the old state. A
// file that cannot be opened gives an empty array.
QByteArray iniText()
{
    theSettings.sync();
    QFile file(theSettings.iniFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Most tests take the same path: put a value under key(), build a widget whose object name
// matches, bind it to the shared theSettings, then compare the widget, the signals it sent and the
// store. After that the widget is changed and the store read again. Unlike a live page, some tests
// send a signal by hand to reach just the slot behind it.
class TestWidgetBinding : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before all tests. The tables are filled here because later tests look things up
    // in them, such as the unit km/h or the first user icon.
    void initTestCase();
    void init();

    void restoreIsSilentAndTheBindReannounces();
    void missingKeyStoresThePageDefault();
    void storedValueOfTheWrongType();
    void comboBoxFormats_data();
    void comboBoxFormats();
    void changesFollowTheCurrentObjectName();
    void passwordIsStoredAsBase64();
    void splitterSizes();
    void headerBurstIsWrittenOnceAfterTheLastMove();
    void destroyedHeaderLeavesTheSaveList();

    void spinBoxWithUnitRestoresUnitFirst();
    void spinBoxWithUnitConfiguration_data();
    void spinBoxWithUnitConfiguration();
    void pickers();
    void colourAndIconButtons();
    void lineEditHistory();
    void shortcutWidget();
    void argumentWidgetSubKeys();
    void lossModelEditor();
    void dialogGeometry();
    void sortClickAndCharacteristicPoints();
};

void TestWidgetBinding::initTestCase()
{
    theUnits.init();
    theColors.init();
    theFonts.init();
    theIcons.init();
}

void TestWidgetBinding::init()
{
    // Many tests check that a key is not there, which only means something if no earlier test or
    // row left it behind.
    theSettings.remove(QStringLiteral("UserSetting"));
    // comboBoxFormats() switches this flag on for some rows, and it would otherwise stay on for
    // whatever runs next.
    theSettings.oldComboBoxFormat = false;
}

void TestWidgetBinding::restoreIsSilentAndTheBindReannounces()
{
    // A check box is stored as its Qt::CheckState, so 2 means checked and 1 would be partially
    // checked.
    theSettings.setValue(key("cb"), 2);
    theSettings.setValue(key("tabs"), 1);
    theSettings.setValue(key("slider"), 40);
    theSettings.setValue(key("spin"), 7);
    theSettings.setValue(key("dspin"), 2.5);
    theSettings.setValue(key("line"), QStringLiteral("stored"));
    theSettings.setValue(key("text"), QStringLiteral("a\nb"));
    // The two combo boxes differ in what they store: this one its index, the next one its text.
    theSettings.setValue(key("combo"), 2);
    theSettings.setValue(key("comboText"), QStringLiteral("fr"));

    QWidget page;
    auto* checkBox = named(new QCheckBox(&page), "cb");
    auto* tabs = named(new QTabWidget(&page), "tabs");
    // Tabs and items are added before the spies exist, because filling an empty tab widget or
    // combo box sends change signals of its own and would spoil the counts.
    tabs->addTab(new QWidget, "a");
    tabs->addTab(new QWidget, "b");
    auto* slider = named(new QSlider(&page), "slider");
    slider->setRange(0, 100);
    auto* spin = named(new QSpinBox(&page), "spin");
    auto* dspin = named(new QDoubleSpinBox(&page), "dspin");
    auto* line = named(new QLineEdit(&page), "line");
    auto* text = named(new QPlainTextEdit(&page), "text");
    auto* combo = named(new QComboBox(&page), "combo");
    combo->addItems({"a", "b", "c", "d"});
    auto* comboText = named(new QComboBox(&page), "comboText");
    comboText->addItems({"en", "de", "fr"});

    // What the page connected before binding sees exactly one change: the
    // re-announcement with the restored value, never the restore itself.
    QSignalSpy checkSpy(checkBox, &QCheckBox::stateChanged);
    QSignalSpy tabSpy(tabs, &QTabWidget::currentChanged);
    QSignalSpy sliderSpy(slider, &QSlider::valueChanged);
    QSignalSpy spinSpy(spin, &QSpinBox::valueChanged);
    QSignalSpy dspinSpy(dspin, &QDoubleSpinBox::valueChanged);
    // Pages that listen only for the end of editing must hear of the restored value too, so the
    // bind also sends editingFinished, once, for this box and for the line edit.
    QSignalSpy dspinFinished(dspin, &QDoubleSpinBox::editingFinished);
    QSignalSpy lineSpy(line, &QLineEdit::textChanged);
    QSignalSpy lineFinished(line, &QLineEdit::editingFinished);
    QSignalSpy textSpy(text, &QPlainTextEdit::textChanged);
    QSignalSpy comboIndexSpy(combo, &QComboBox::currentIndexChanged);
    QSignalSpy comboTextSpy(combo, &QComboBox::currentTextChanged);
    QSignalSpy comboText2Spy(comboText, &QComboBox::currentTextChanged);

    // Each call restores, connects and announces before it returns, so the ranges, tabs and items
    // a stored value needs must be in place by now.
    theSettings.connectCheckBox(checkBox);
    theSettings.connectTabWidget(tabs);
    theSettings.connectSlider(slider);
    theSettings.connectSpinBox(spin);
    theSettings.connectDoubleSpinBox(dspin);
    theSettings.connectLineEdit(line);
    theSettings.connectTextEdit(text);
    theSettings.connectComboBox(combo);
    theSettings.connectComboBoxText(comboText);

    QCOMPARE(checkSpy.count(), 1);
    QCOMPARE(checkSpy.at(0).at(0).toInt(), 2);
    QCOMPARE(tabSpy.count(), 1);
    QCOMPARE(tabSpy.at(0).at(0).toInt(), 1);
    QCOMPARE(sliderSpy.count(), 1);
    QCOMPARE(sliderSpy.at(0).at(0).toInt(), 40);
    QCOMPARE(spinSpy.count(), 1);
    QCOMPARE(spinSpy.at(0).at(0).toInt(), 7);
    QCOMPARE(dspinSpy.count(), 1);
    QCOMPARE(dspinSpy.at(0).at(0).toDouble(), 2.5);
    QCOMPARE(dspinFinished.count(), 1);
    QCOMPARE(lineSpy.count(), 1);
    QCOMPARE(lineSpy.at(0).at(0).toString(), QStringLiteral("stored"));
    QCOMPARE(lineFinished.count(), 1);
    QCOMPARE(textSpy.count(), 1);
    // The line break inside the text has to survive the store.
    QCOMPARE(text->toPlainText(), QStringLiteral("a\nb"));
    QCOMPARE(comboIndexSpy.count(), 1);
    QCOMPARE(comboIndexSpy.at(0).at(0).toInt(), 2);
    QCOMPARE(comboTextSpy.count(), 1);
    QCOMPARE(comboText2Spy.count(), 1);
    QCOMPARE(comboText->currentText(), QStringLiteral("fr"));

    // Later changes reach the store at once.
    checkBox->setCheckState(Qt::Unchecked);
    tabs->setCurrentIndex(0);
    slider->setValue(10);
    spin->setValue(3);
    dspin->setValue(1.25);
    line->setText(QStringLiteral("typed"));
    text->setPlainText(QStringLiteral("plain"));
    combo->setCurrentIndex(3);
    comboText->setCurrentText(QStringLiteral("de"));
    // No event loop runs between the changes and these reads, so each write must happen directly
    // in the change signal. Unchecked is stored as 0.
    QCOMPARE(theSettings.value(key("cb")).toInt(), 0);
    QCOMPARE(theSettings.value(key("tabs")).toInt(), 0);
    QCOMPARE(theSettings.value(key("slider")).toInt(), 10);
    QCOMPARE(theSettings.value(key("spin")).toInt(), 3);
    QCOMPARE(theSettings.value(key("dspin")).toDouble(), 1.25);
    QCOMPARE(theSettings.value(key("line")).toString(), QStringLiteral("typed"));
    QCOMPARE(theSettings.value(key("text")).toString(), QStringLiteral("plain"));
    QCOMPARE(theSettings.value(key("combo")).toInt(), 3);
    QCOMPARE(theSettings.value(key("comboText")).toString(), QStringLiteral("de"));
}

// With no key there is nothing to restore. The widget keeps what the page gave it, and the
// announcement at the end of the bind writes that value to the store.
void TestWidgetBinding::missingKeyStoresThePageDefault()
{
    QCheckBox checkBox;
    checkBox.setObjectName("checkBox_settings_fresh");
    checkBox.setChecked(true);
    QSpinBox spin;
    spin.setObjectName("spin_fresh");
    spin.setRange(0, 100);
    spin.setValue(42);
    theSettings.connectCheckBox(&checkBox);
    theSettings.connectSpinBox(&spin);
    // The check state goes in, not a bool, so a checked box reads back as 2.
    QCOMPARE(theSettings.value(key("checkBox_settings_fresh")).toInt(), 2);
    QCOMPARE(theSettings.value(key("spin_fresh")).toInt(), 42);
    QVERIFY(checkBox.isChecked());
}

void TestWidgetBinding::storedValueOfTheWrongType()
{
    // None of the three texts converts to a number.
    theSettings.setValue(key("spin"), QStringLiteral("many"));
    theSettings.setValue(key("dspin"), QStringLiteral("lots"));
    theSettings.setValue(key("slider"), QStringLiteral("far"));
    QSpinBox spin;
    spin.setObjectName("spin");
    spin.setValue(5);
    QDoubleSpinBox dspin;
    dspin.setObjectName("dspin");
    dspin.setValue(1.5);
    QSlider slider;
    slider.setObjectName("slider");
    // The range reaches below zero on purpose: the 0 expected later is then the failed conversion
    // itself and not the lower end of the range.
    slider.setRange(-10, 10);
    slider.setValue(4);
    theSettings.connectSpinBox(&spin);
    theSettings.connectDoubleSpinBox(&dspin);
    theSettings.connectSlider(&slider);
    // The two spin boxes keep their page value; the others take the null result.
    QCOMPARE(spin.value(), 5);
    QCOMPARE(dspin.value(), 1.5);
    QCOMPARE(slider.value(), 0);
    // The text "many" would read as 0, so a 5 shows that the bind replaced the unusable entry with
    // the value kept.
    QCOMPARE(theSettings.value(key("spin")).toInt(), 5);
}

// stored is a QVariant, so a row can hold whatever the store might contain. selected is the index
// in the list en, de, fr, hu: "fr" is 2 and "3" is hu.
void TestWidgetBinding::comboBoxFormats_data()
{
    QTest::addColumn<bool>("oldFormat");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("selected");

    QTest::newRow("old text format migrates to the index") << true << QVariant(QStringLiteral("fr")) << 2;
    QTest::newRow("index") << false << QVariant(QStringLiteral("3")) << 3;
    QTest::newRow("old text no item has keeps the page's choice") << true << QVariant(QStringLiteral("xx")) << 1;
}

void TestWidgetBinding::comboBoxFormats()
{
    QFETCH(bool, oldFormat);
    QFETCH(QVariant, stored);
    QFETCH(int, selected);
    theSettings.oldComboBoxFormat = oldFormat;
    theSettings.setValue(key("comboBox_settings_language"), stored);
    QComboBox combo;
    combo.setObjectName("comboBox_settings_language");
    combo.addItems({"en", "de", "fr", "hu"});
    // The page's own choice is 1, which the first two rows must override and the row with the
    // unknown text must keep.
    combo.setCurrentIndex(1);
    theSettings.connectComboBox(&combo);
    QCOMPARE(combo.currentIndex(), selected);
    // Rewritten as the index, in the current format, during the bind.
    QCOMPARE(theSettings.value(key("comboBox_settings_language")).toString(), QString::number(selected));
}

// The key is made from the object name at the moment of writing, not remembered from the bind.
// Pages that rename their widgets depend on this.
void TestWidgetBinding::changesFollowTheCurrentObjectName()
{
    QLineEdit line;
    line.setObjectName("before");
    theSettings.connectLineEdit(&line);
    line.setObjectName("DynoSetting/after");
    line.setText(QStringLiteral("moved"));
    QCOMPARE(theSettings.value(key("DynoSetting/after")).toString(), QStringLiteral("moved"));
    // The line was empty during the bind, so the old key may hold an empty text at most; "moved"
    // must not have gone there.
    QCOMPARE(theSettings.value(key("before")).toString(), QString());
}

void TestWidgetBinding::passwordIsStoredAsBase64()
{
    theSettings.setValue(key("password"), MySettings::encrypt(QStringLiteral("old secret")));
    QLineEdit line;
    line.setObjectName("password");
    theSettings.connectLineEditPassword(&line);
    QCOMPARE(line.text(), QStringLiteral("old secret"));
    line.setText(QStringLiteral("s3cret"));
    // The stored text is the Base64 form of the typed one: the first three bytes give czNj and the
    // last three cmV0, so six bytes become eight characters without padding.
    QCOMPARE(theSettings.value(key("password")).toString(), QStringLiteral("czNjcmV0"));
    // This check also gives the next one its meaning: iniText() is empty when the file cannot be
    // read, and an empty text contains nothing.
    QVERIFY(iniText().contains("password=czNjcmV0"));
    QVERIFY(!iniText().contains("s3cret"));
}

void TestWidgetBinding::splitterSizes()
{
    QSplitter splitter;
    splitter.setObjectName("splitter");
    for (int i = 0; i < 3; ++i)
        splitter.addWidget(new QLabel("x"));
    splitter.resize(600, 100);
    splitter.setSizes({200, 200, 200});
    // Read back and not assumed to be 200 each, because the splitter takes the width of its
    // handles off the 600.
    const QList<int> before = splitter.sizes();

    // Two sizes for three widgets: a list of the wrong length is ignored as a whole, and the
    // page's layout stays.
    theSettings.setValue(key("splitter/splitterSizes"), QVariant::fromValue(QList<int>{100, 500}));
    theSettings.connectSplitter(&splitter);
    QCOMPARE(splitter.sizes(), before);

    QSplitter again;
    again.setObjectName("splitter2");
    for (int i = 0; i < 3; ++i)
        again.addWidget(new QLabel("x"));
    again.resize(600, 100);
    again.setSizes({100, 200, 300});
    const QList<int> wanted = again.sizes();
    // Moved away from the wanted sizes again, so that the bind has something to restore; the next
    // line makes sure that it really is different.
    again.setSizes({200, 200, 200});
    QVERIFY(again.sizes() != wanted);
    theSettings.setValue(key("splitter2/splitterSizes"), QVariant::fromValue(wanted));
    theSettings.connectSplitter(&again);
    QCOMPARE(again.sizes(), wanted);
    // A handle move writes the sizes at once.
    Q_EMIT again.splitterMoved(150, 1);
    // The signal was sent by hand and no handle moved. What must be stored are the sizes the
    // splitter has now, not anything worked out from the 150.
    QCOMPARE(theSettings.value(key("splitter2/splitterSizes")).value<QList<int>>(), again.sizes());
}

void TestWidgetBinding::headerBurstIsWrittenOnceAfterTheLastMove()
{
    QStandardItemModel model(2, 4);
    QTableView first;
    QTableView second;
    first.setModel(&model);
    second.setModel(&model);
    first.horizontalHeader()->setObjectName("first_header");
    second.horizontalHeader()->setObjectName("second_header");
    first.horizontalHeader()->setSectionsMovable(true);
    second.horizontalHeader()->setSectionsMovable(true);
    theSettings.connectHeaderView(first.horizontalHeader());
    theSettings.connectHeaderView(second.horizontalHeader());
    // Unlike the value widgets, a header writes nothing when it is bound; only a move or a resize
    // leads to a save.
    QVERIFY(!theSettings.contains(key("first_header")));

    // Both headers share one timer, so one timeout stands for one save of everything pending.
    QSignalSpy saves(theSettings.headerSaveTimer, &QTimer::timeout);
    QElapsedTimer clock;
    clock.start();
    // moveSection() takes visual positions: the first column goes to the third place.
    first.horizontalHeader()->moveSection(0, 2);
    QVERIFY(theSettings.headerSaveTimer->isActive());
    QTest::qWait(200);
    // A loaded machine may hold the test past the delay: then the first move
    // was saved on its own, as it should be, and the burst is what follows.
    const int savedBetween = int(saves.count());
    QVERIFY(savedBetween <= 1);
    second.horizontalHeader()->moveSection(1, 3);
    // Taken just before the last change, so the time measured from here is never shorter than the
    // real wait.
    const qint64 lastMove = clock.elapsed();
    second.horizontalHeader()->resizeSection(0, 77);

    // Only if the first move was not yet saved on its own must its key still be missing.
    if (savedBetween == 0)
        QVERIFY(!theSettings.contains(key("first_header")));
    // Waits with the event loop running, which the timer needs to fire at all.
    QTRY_VERIFY_WITH_TIMEOUT(saves.count() > savedBetween, 30000);
    // The delay began again with the last move (a busy machine can only
    // lengthen it), and nothing is pending once it is over.
    QVERIFY(clock.elapsed() - lastMove >= 450);
    QVERIFY(!theSettings.headerSaveTimer->isActive());
    QCoreApplication::processEvents();
    // One timeout more than before covers both headers. Two would mean that they were saved
    // separately or that the timer went on running.
    QCOMPARE(int(saves.count()), savedBetween + 1);

    // Both states, as they are now, under their own keys.
    QCOMPARE(theSettings.value(key("first_header")).toByteArray(), first.horizontalHeader()->saveState());
    QCOMPARE(theSettings.value(key("second_header")).toByteArray(), second.horizontalHeader()->saveState());

    // A new view restores the state with movable, interactive sections.
    QTableView restored;
    // The model comes first, so the header has its four columns when the state is restored.
    restored.setModel(&model);
    restored.horizontalHeader()->setObjectName("second_header");
    theSettings.connectHeaderView(restored.horizontalHeader());
    // In the second view column 1 was moved to place 3, giving the order 0, 2, 3, 1; column 0 was
    // made 77 wide.
    QCOMPARE(restored.horizontalHeader()->visualIndex(1), 3);
    QCOMPARE(restored.horizontalHeader()->sectionSize(0), 77);
    // This view never called setSectionsMovable() itself, so the flag comes with the bind.
    QVERIFY(restored.horizontalHeader()->sectionsMovable());
}

void TestWidgetBinding::destroyedHeaderLeavesTheSaveList()
{
    QStandardItemModel model(1, 3);
    // On the heap, so that it can be destroyed while its header still waits to be saved.
    auto* view = new QTableView;
    view->setModel(&model);
    view->horizontalHeader()->setObjectName("doomed_header");
    theSettings.connectHeaderView(view->horizontalHeader());
    view->horizontalHeader()->resizeSection(0, 50);
    QVERIFY(theSettings.pendingHeaderViews.contains(view->horizontalHeader()));
    // Kept for its address only. After the delete it is compared with the list but never followed.
    QObject* header = view->horizontalHeader();
    delete view;
    QVERIFY(!theSettings.pendingHeaderViews.contains(header));
    // Runs the delayed save by hand. An entry left in the list would make it use a header that no
    // longer exists.
    theSettings.setting_QHeaderView_ChangedSlot_Apply();
}

// The store holds the value in the SI unit and the unit's name beside it. The unit has to be
// restored first, so that 25 m/s is shown as 25 * 3.6 = 90 km/h.
void TestWidgetBinding::spinBoxWithUnitRestoresUnitFirst()
{
    theSettings.setValue(key("DynoSetting/stepper_0_speed/unit"), QStringLiteral("km/h"));
    theSettings.setValue(key("DynoSetting/stepper_0_speed"), 25.0);
    SpinBoxWithUnit box(nullptr, Quantity::Speed);
    box.setObjectName("DynoSetting/stepper_0_speed");
    box.setDecimals(2);
    QSignalSpy valueSpy(&box, &SpinBoxWithUnit::signal_valueChangedSI);
    QSignalSpy unitSpy(&box, &SpinBoxWithUnit::signal_unitChanged);
    box.bindToSettings(theSettings);

    QCOMPARE(box.getUnit()->name, QStringLiteral("km/h"));
    QCOMPARE(box.value(), 90.0);
    // The restore is silent; the bind announces unit and value once each.
    QCOMPARE(unitSpy.count(), 1);
    QCOMPARE(valueSpy.count(), 1);
    QCOMPARE(theSettings.value(key("DynoSetting/stepper_0_speed")).toDouble(), 25.0);
    QCOMPARE(theSettings.value(key("DynoSetting/stepper_0_speed/unit")).toString(), QStringLiteral("km/h"));
    // The configuration is written only when the operator changes it.
    QVERIFY(!theSettings.contains(key("DynoSetting/stepper_0_speed/stepType")));
    QVERIFY(!theSettings.contains(key("DynoSetting/stepper_0_speed/fontSize")));

    box.setValue(36.0);
    // 36 is entered in km/h and stored as 36 / 3.6 = 10 m/s.
    QCOMPARE(theSettings.value(key("DynoSetting/stepper_0_speed")).toDouble(), 10.0);
    box.setUnitFromName(QStringLiteral("m/s"));
    QCOMPARE(theSettings.value(key("DynoSetting/stepper_0_speed/unit")).toString(), QStringLiteral("m/s"));
    // Changing the unit changes only how the value is shown; the stored 10 stays.
    QCOMPARE(theSettings.value(key("DynoSetting/stepper_0_speed")).toDouble(), 10.0);
}

// The font size is limited to 6 to 40 points when it is restored: 2 becomes 6 and 100 becomes 40.
void TestWidgetBinding::spinBoxWithUnitConfiguration_data()
{
    QTest::addColumn<int>("storedFontSize");
    QTest::addColumn<int>("shownFontSize");
    QTest::newRow("too small") << 2 << 6;
    QTest::newRow("too large") << 100 << 40;
    QTest::newRow("in range") << 14 << 14;
}

void TestWidgetBinding::spinBoxWithUnitConfiguration()
{
    QFETCH(int, storedFontSize);
    QFETCH(int, shownFontSize);
    theSettings.setValue(key("box/fontSize"), storedFontSize);
    // Stored as the number of the enum: 0 is the default step type, 1 the adaptive decimal one.
    theSettings.setValue(key("box/stepType"), 0);
    theSettings.setValue(key("box/stepValue"), 0.5);
    SpinBoxWithUnit box(nullptr, Quantity::Force);
    box.setObjectName("box");
    box.bindToSettings(theSettings);
    QCOMPARE(box.font().pointSize(), shownFontSize);
    QCOMPARE(box.stepType(), QAbstractSpinBox::DefaultStepType);
    QCOMPARE(box.singleStep(), 0.5);

    // The menu's configuration change writes all three sub-keys at once.
    box.setSingleStep(2.0);
    box.setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    Q_EMIT box.signal_configurationChanged();
    QCOMPARE(theSettings.value(key("box/stepType")).toInt(), 1);
    QCOMPARE(theSettings.value(key("box/stepValue")).toDouble(), 2.0);
    // The size in use is written, not the one read: in the row "too small" the stored 2 has become
    // 6.
    QCOMPARE(theSettings.value(key("box/fontSize")).toInt(), shownFontSize);
}

void TestWidgetBinding::pickers()
{
    // A unit picker announces its unit to the page but writes nothing until
    // the operator picks one.
    UnitComboBox units(Quantity::Speed);
    units.setObjectName("unitCombo");
    QSignalSpy unitSpy(&units, &UnitComboBox::signal_unitChanged);
    units.bindToSettings(theSettings);
    QCOMPARE(unitSpy.count(), 1);
    QVERIFY(!theSettings.contains(key("unitCombo")));
    units.setCurrentText(QStringLiteral("mph"));
    QCOMPARE(theSettings.value(key("unitCombo")).toString(), QStringLiteral("mph"));

    // A second picker of the same name shows that the name of the unit is enough to find it again.
    UnitComboBox restoredUnits(Quantity::Speed);
    restoredUnits.setObjectName("unitCombo");
    restoredUnits.bindToSettings(theSettings);
    QCOMPARE(restoredUnits.getUnit()->name, QStringLiteral("mph"));

    // The number of the enum value is what gets stored. Reordering Quantity would therefore give
    // existing stores another meaning.
    theSettings.setValue(key("quantityCombo"), static_cast<int>(Quantity::Torque));
    QuantityComboBox quantities;
    quantities.setObjectName("quantityCombo");
    QSignalSpy quantitySpy(&quantities, &QuantityComboBox::signal_quantityChanged);
    quantities.bindToSettings(theSettings);
    QCOMPARE(quantities.currentQuantity(), Quantity::Torque);
    QCOMPARE(quantitySpy.count(), 1);
    quantities.setQuantity(Quantity::Pressure);
    QCOMPARE(theSettings.value(key("quantityCombo")).toInt(), static_cast<int>(Quantity::Pressure));
}

void TestWidgetBinding::colourAndIconButtons()
{
    theSettings.setValue(key("color"), QStringLiteral("#112233"));
    ColorButton color;
    color.setObjectName("color");
    QSignalSpy colorSpy(&color, &ColorButton::signal_colorChanged);
    color.bindToSettings(theSettings);
    QCOMPARE(color.color(), QColor(0x11, 0x22, 0x33));
    QCOMPARE(colorSpy.count(), 1);
    // The alpha of 40 is dropped when the colour is written: 255, 0, 128 becomes #ff0080.
    color.setColor(QColor(255, 0, 128, 40));
    QCOMPARE(theSettings.value(key("color")).toString(), QStringLiteral("#ff0080"));

    // A button that never had a colour stays without one, not black.
    ColorButton blank;
    blank.setObjectName("blankColor");
    blank.bindToSettings(theSettings);
    QVERIFY(!theSettings.contains(key("blankColor")));

    // firstKey() may not be called on an empty map, so this check has to come first.
    QVERIFY(!theIcons.userIcons.isEmpty());
    const QString iconName = theIcons.userIcons.firstKey();
    theSettings.setValue(key("icon"), iconName);
    IconButton icon;
    icon.setObjectName("icon");
    QSignalSpy nameSpy(&icon, &IconButton::signal_iconNameChanged);
    QSignalSpy iconSpy(&icon, &IconButton::signal_iconChanged);
    icon.bindToSettings(theSettings);
    QCOMPARE(icon.iconName, iconName);
    QVERIFY(!icon.icon().isNull());
    QCOMPARE(nameSpy.count(), 1);
    QCOMPARE(iconSpy.count(), 1);
    icon.setIconFromName(QString());
    // The icon's name stood under this key before, so an empty text means that clearing the icon
    // was written too.
    QCOMPARE(theSettings.value(key("icon")).toString(), QString());
}

void TestWidgetBinding::lineEditHistory()
{
    // The address c@x is in the list twice, so a clean-up during the restore would be noticed.
    const QStringList stored{"c@x", "b@x", "c@x"};
    theSettings.setValue(key("customerEmailHistory"), stored);
    LineEditWithHistory edit;
    edit.setObjectName("customerEmailHistory");
    edit.setText(QStringLiteral("typed"));
    QSignalSpy historySpy(&edit, &LineEditWithHistory::signal_historyChanged);
    QSignalSpy textSpy(&edit, &QLineEdit::textChanged);
    edit.bindToSettings(theSettings);
    // Taken as stored, duplicates and all, and nothing announced.
    QCOMPARE(edit.history, stored);
    QCOMPARE(historySpy.count(), 0);
    QCOMPARE(textSpy.count(), 0);
    QCOMPARE(edit.text(), QStringLiteral("typed"));

    edit.setText(QStringLiteral("b@x"));
    edit.saveCurrentTextToHistory();
    // The saved b@x moves from the middle to the front, and the other duplicates stay. The
    // parentheses around the list keep the macro from taking its commas as separators between
    // arguments.
    QCOMPARE(theSettings.value(key("customerEmailHistory")).toStringList(), (QStringList{"b@x", "c@x", "c@x"}));
}

void TestWidgetBinding::shortcutWidget()
{
    theSettings.setValue(key("remote-start-shortcut"), QStringLiteral("Ctrl+Shift+S"));
    ShortcutWidget button(nullptr);
    button.setObjectName("remote-start-shortcut");
    QSignalSpy spy(&button, &ShortcutWidget::signal_sequenceChanged);
    button.bindToSettings(theSettings);
    // The stored text is parsed into a key sequence, so the comparison is with the keys and not
    // with the spelling.
    QCOMPARE(button.keySequence, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // One announcement, after the store listens.
    QCOMPARE(spy.count(), 1);
    button.setKeySequence(QKeySequence(Qt::Key_F5));
    QCOMPARE(theSettings.value(key("remote-start-shortcut")).toString(), QStringLiteral("F5"));

    ShortcutWidget fresh(nullptr);
    fresh.setObjectName("remote-stop-shortcut");
    fresh.bindToSettings(theSettings);
    // Nothing was stored and no shortcut set, so the key must not come to hold one through the
    // bind.
    QCOMPARE(theSettings.value(key("remote-stop-shortcut")).toString(), QString());
}

void TestWidgetBinding::argumentWidgetSubKeys()
{
    // The widget has no single value of its own; its four parts each have a sub-key below its
    // name: type as an index, quantity as a number, unit as a name and value as text.
    theSettings.setValue(key("DynoSetting/stepper_0_argument/type"), 1);
    theSettings.setValue(key("DynoSetting/stepper_0_argument/quantity"), static_cast<int>(Quantity::Speed));
    theSettings.setValue(key("DynoSetting/stepper_0_argument/unit"), QStringLiteral("km/h"));
    theSettings.setValue(key("DynoSetting/stepper_0_argument/value"), QStringLiteral("12.5"));
    ArgumentWidget argument(nullptr, nullptr);
    argument.setObjectName("DynoSetting/stepper_0_argument");
    argument.bindToSettings(theSettings);
    // The parts get their names from the outer widget during the bind, which is why the outer name
    // must be set before it.
    QCOMPARE(argument.typeCombo->objectName(), QStringLiteral("DynoSetting/stepper_0_argument/type"));
    QCOMPARE(argument.valueEdit->objectName(), QStringLiteral("DynoSetting/stepper_0_argument/value"));
    QCOMPARE(argument.typeCombo->currentIndex(), 1);
    QCOMPARE(argument.quantityCombo->currentQuantity(), Quantity::Speed);
    QCOMPARE(argument.unitCombo->getUnit()->name, QStringLiteral("km/h"));
    QCOMPARE(argument.valueEdit->text(), QStringLiteral("12.5"));

    argument.unitCombo->setCurrentText(QStringLiteral("m/s"));
    argument.valueEdit->setText(QStringLiteral("3"));
    QCOMPARE(theSettings.value(key("DynoSetting/stepper_0_argument/unit")).toString(), QStringLiteral("m/s"));
    QCOMPARE(theSettings.value(key("DynoSetting/stepper_0_argument/value")).toString(), QStringLiteral("3"));
}

void TestWidgetBinding::lossModelEditor()
{
    // A negative number, a zero and a very small one, so that a format with few digits or without
    // a sign would fail.
    const QList<double> stored{0.5, 1.5, -2, 0, 1e-3};
    theSettings.setValue(key("DynoSetting/lossModel"), QVariant::fromValue(stored));
    DynoSettingsLossModelEditor editor;
    editor.setObjectName("DynoSetting/lossModel");
    QSignalSpy spy(&editor, &DynoSettingsLossModelEditor::signal_lossModelChanged);
    editor.bindToSettings(theSettings);
    QCOMPARE(editor.lossModel(), stored);
    // One announcement for the whole model, not one for each of the five numbers.
    QCOMPARE(spy.count(), 1);
    editor.setLossModel({1, 2, 3, 4, 5});
    QCOMPARE(theSettings.value(key("DynoSetting/lossModel")).value<QList<double>>(), (QList<double>{1, 2, 3, 4, 5}));

    // The text form of an older store converts to the list.
    theSettings.setValue(key("DynoSetting/internalLossModel"), QStringLiteral("1 2 3 4 5"));
    DynoSettingsLossModelEditor fromText;
    fromText.setObjectName("DynoSetting/internalLossModel");
    fromText.bindToSettings(theSettings);
    // The text is split at the blanks, one number for each part.
    QCOMPARE(fromText.lossModel(), (QList<double>{1, 2, 3, 4, 5}));
}

void TestWidgetBinding::dialogGeometry()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Placed relative to the screen's own corner, as the usable area need not begin at 0, 0.
    const QRect stored(screen.left() + 40, screen.top() + 50, 300, 200);
    theSettings.setValue(key("rampTest/geometry"), stored);
    AbstractTestDialog dialog(nullptr);
    dialog.setObjectName("rampTest");
    dialog.bindToSettings(theSettings);
    QCOMPARE(dialog.geometry(), stored);

    dialog.setGeometry(screen.left() + 60, screen.top() + 70, 320, 240);
    // Moving the dialog alone writes nothing; the geometry is saved when the dialog reports that
    // it was closed.
    QVERIFY(theSettings.value(key("rampTest/geometry")).toRect() == stored);
    Q_EMIT dialog.signal_windowClosed();
    QCOMPARE(theSettings.value(key("rampTest/geometry")).toRect(), dialog.geometry());

    // Null geometry, or none of the screens at its corner: the dialog keeps its own.
    for (const QRect& bad : {QRect(), QRect(screen.right() + 5000, screen.bottom() + 5000, 300, 200)}) {
        theSettings.setValue(key("lost/geometry"), bad);
        AbstractTestDialog lost(nullptr);
        lost.setObjectName("lost");
        // Set before the bind, so that a geometry left alone can be told from one that was
        // replaced.
        lost.setGeometry(10, 20, 330, 250);
        lost.bindToSettings(theSettings);
        QCOMPARE(lost.geometry(), QRect(10, 20, 330, 250));
    }
}

void TestWidgetBinding::sortClickAndCharacteristicPoints()
{
    // The sort click of a table header writes column, order and state at once.
    QStandardItemModel model(3, 3);
    QTableView projects;
    projects.setModel(&model);
    projects.setSortingEnabled(true);
    QHeaderView* header = projects.horizontalHeader();
    header->setObjectName("projectsTable/headerState");
    // The test makes this connection itself, since nothing else here binds the header to the
    // store.
    connect(header, &QHeaderView::sectionClicked, &theSettings, &MySettings::setting_QHeaderView_SortOrderChanged);
    // The indicator is set before the click is sent, because the signal carries only the column
    // and the order has to come from the header.
    header->setSortIndicator(2, Qt::DescendingOrder);
    Q_EMIT header->sectionClicked(2);
    QCOMPARE(theSettings.value(key("projectsTable/headerState/sortSection")).toInt(), 2);
    // Descending order is stored as the number of its enum value, 1.
    QCOMPARE(theSettings.value(key("projectsTable/headerState/sortOrder")).toInt(), 1);
    QCOMPARE(theSettings.value(key("projectsTable/headerState")).toByteArray(), header->saveState());

    // The points of a characteristic, from the editor that sends them.
    PointVectorEditor editor(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    editor.setObjectName("DynoSetting/pid_0_speedCorrectionSens");
    editor.bindToSettings(theSettings);
    const QList<QPointF> points{{0, 1}, {1000, 0.5}, {5000.25, -2}};
    // The points are handed over with the signal and were never set in the editor, so what is
    // stored must come from the signal's argument.
    Q_EMIT editor.signal_vectorChanged(points);
    QCOMPARE(theSettings.value(key("DynoSetting/pid_0_speedCorrectionSens")).value<QList<QPointF>>(), points);
}

QTEST_MAIN(TestWidgetBinding)
#include "tst_widget_binding.moc"
