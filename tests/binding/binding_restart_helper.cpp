// One page with a widget of every bound kind. "write": binds the page, changes
// every widget as an operator would and exits normally. "check", in a new
// process on the same home: builds the page again with its defaults, binds it,
// and reports every value, unit or sub-key that did not come back, and every
// change signal that the restore let through. Exit code = number of failures.
#include "AbstractTestDialog.h"
#include "ArgumentLineEdit.h"
#include "ArgumentWidget.h"
#include "DynoSettingsLossModelEditor.h"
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
#include "Unit.h"
#include "UnitComboBox.h"
#include "Units.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Number of failed checks so far in this process. expect() raises it, both phases return it and
// main() hands it on as the exit code. A "check" run makes 56 checks and a "write" run one, so a
// count stays below the 100 used for a wrong call and within the 8 bits that a Unix exit status
// keeps.
int failures = 0;

// A failed check is printed and counted but does not stop the phase, so one run lists each value
// that is wrong. Code after a call therefore cannot rely on the condition having held.
void expect(bool ok, const QString& what)
{
    if (!ok) {
        QTextStream(stderr) << "FAIL: " << what << '\n';
        ++failures;
    }
}

// Both values must deduce to the same T, which is why callers wrap text in QStringLiteral and
// write 2 for an int but 72.0 for a double. T needs operator== and a QDebug output operator.
// Doubles are compared exactly; use expect() with a tolerance where a conversion may round.
template<class T>
void expectEqual(const T& actual, const T& expected, const QString& what)
{
    QString a;
    QString e;
    // Each QDebug temporary ends with its statement, so both texts are complete before the message
    // is put together. QDebug quotes strings and escapes line breaks, so a difference in white
    // space stays visible.
    QDebug(&a) << actual;
    QDebug(&e) << expected;
    expect(actual == expected, what + QStringLiteral(": got ") + a + QStringLiteral(", expected ") + e);
}

// Counts the emissions of one signal while the page is bound.
struct Counter {
    int count = 0;
    template<class Sender, class Signal>
    void watch(Sender* sender, Signal signal)
    {
        // The lambda takes no arguments, which Qt allows for a signal with any parameters, so one
        // function serves every signal type. It holds the address of this Counter: a copy would
        // keep its old number while the original goes on counting, hence the lists of pointers in
        // checkPhase().
        QObject::connect(sender, signal, sender, [this] { ++count; });
    }
};

// The same page is built in both processes. Its widgets start with defaults that differ from what
// writePhase() sets, so a value that was not restored shows up as a mismatch. The pointers do not
// own: the children belong to root, apart from lossModel.
struct Page {
    // Must stay the first member: members are initialised in the order of declaration, and the
    // widgets below take its address as their parent.
    QWidget root;
    QCheckBox* checkBox = new QCheckBox(&root);
    QTabWidget* tabs = new QTabWidget(&root);
    QSlider* slider = new QSlider(Qt::Horizontal, &root);
    QSpinBox* spin = new QSpinBox(&root);
    QDoubleSpinBox* dspin = new QDoubleSpinBox(&root);
    QLineEdit* line = new QLineEdit(&root);
    QLineEdit* password = new QLineEdit(&root);
    QPlainTextEdit* text = new QPlainTextEdit(&root);
    QComboBox* combo = new QComboBox(&root);
    QComboBox* oldCombo = new QComboBox(&root);
    QComboBox* comboText = new QComboBox(&root);
    // Four columns give the header sections 0 to 3, which the move to the last place in
    // writePhase() needs.
    QStandardItemModel model{2, 4};
    QTableView* table = new QTableView(&root);
    QSplitter* splitter = new QSplitter(&root);
    SpinBoxWithUnit* speed = new SpinBoxWithUnit(&root, Quantity::Speed);
    SpinBoxWithUnit* limit = new SpinBoxWithUnit(&root, Quantity::Temperature);
    UnitComboBox* unitCombo = new UnitComboBox(Quantity::Pressure, &root);
    QuantityComboBox* quantityCombo = new QuantityComboBox(&root);
    ColorButton* color = new ColorButton(&root);
    IconButton* icon = new IconButton(&root);
    LineEditWithHistory* history = new LineEditWithHistory(&root);
    ArgumentWidget* argument = new ArgumentWidget(&root, nullptr);
    // Created without a parent, so root does not delete it; the destructor does.
    DynoSettingsLossModelEditor* lossModel = new DynoSettingsLossModelEditor;
    AbstractTestDialog* dialog = new AbstractTestDialog(&root);
    ShortcutWidget* shortcut = new ShortcutWidget(nullptr);

    // Sets names and defaults but binds nothing. The names must be in place before bind(), because
    // they identify the stored values: the combo named comboBox_settings_printOrientation is kept
    // under "UserSetting/" plus that name. A changed name no longer finds what was stored under
    // the former one.
    Page()
    {
        checkBox->setObjectName("checkBox_settings_alwaysStartInProjectsTab");
        tabs->setObjectName("tabWidget_page");
        tabs->addTab(new QWidget, "one");
        tabs->addTab(new QWidget, "two");
        tabs->addTab(new QWidget, "three");
        slider->setObjectName("horizontalSlider_branding_opacity");
        // The range comes before the value, since a QSlider starts with 0 to 99 and would cut 255
        // down to 99.
        slider->setRange(0, 255);
        slider->setValue(255);
        spin->setObjectName("spinBox_settings_afterRunResultScreenDuration");
        spin->setRange(1, 600);
        spin->setValue(5);
        dspin->setObjectName("doubleSpinBox_page");
        dspin->setValue(1.0);
        line->setObjectName("lineEdit_page");
        password->setObjectName("lineEdit_settings_smtpPassword");
        text->setObjectName("textEdit_page");
        combo->setObjectName("comboBox_settings_trackingLineMode");
        combo->addItems({"one", "left and right", "all", "single run"});
        oldCombo->setObjectName("comboBox_settings_printOrientation");
        oldCombo->addItems({"portrait", "landscape"});
        comboText->setObjectName("comboBox_settings_language");
        comboText->addItems({"en", "de", "fr"});
        table->setModel(&model);
        table->horizontalHeader()->setObjectName("table_header");
        splitter->setObjectName("splitter_page");
        splitter->addWidget(new QLabel("left"));
        splitter->addWidget(new QLabel("right"));
        // The page is not shown, so no layout pass gives the splitter a size. The width of 400
        // makes room for the 130 and 270 that writePhase() asks for.
        splitter->resize(400, 100);
        speed->setObjectName("DynoSetting/stepper_0_speed");
        speed->setDecimals(2);
        // The range is in SI units, whatever unit is displayed. The 72 km/h set later are 20 m/s
        // and lie within it.
        speed->setRangeSI(0, 100);
        speed->setValueSI(5);
        limit->setObjectName("DynoSetting/alarmHigh");
        limit->setDecimals(1);
        // Infinity is the value that stands for "disabled" here: writePhase() sets it, and
        // checkPhase() expects isDisabledValue() to be true for it.
        limit->setDisableAndRestoreValue(std::numeric_limits<double>::infinity(), 0);
        // A finite start value, so that a limit that was not restored is seen as enabled and fails
        // the check.
        limit->setValueSI(300);
        unitCombo->setObjectName("unitCombo_page");
        quantityCombo->setObjectName("quantityCombo_page");
        color->setObjectName("colorButton_page");
        color->setColor(Qt::white);
        icon->setObjectName("iconButton_page");
        history->setObjectName("customerEmailHistory");
        argument->setObjectName("DynoSetting/stepper_0_argument");
        lossModel->setObjectName("DynoSetting/lossModel");
        dialog->setObjectName("rampTestDialog");
        dialog->setGeometry(20, 30, 300, 200);
        // Built with a null parent, so it is handed to root here; from then on root deletes it.
        shortcut->setParent(&root);
        shortcut->setObjectName("trigger_1-shortcut");
    }
    ~Page() { delete lossModel; }

    // To be called once, after the constructor. writePhase() calls it before changing the widgets,
    // so that the changes pass through the bindings; checkPhase() calls it after connecting the
    // counters, so that the signals of the binding itself are counted.
    void bind()
    {
        theSettings.connectCheckBox(checkBox);
        theSettings.connectTabWidget(tabs);
        theSettings.connectSlider(slider);
        theSettings.connectSpinBox(spin);
        theSettings.connectDoubleSpinBox(dspin);
        theSettings.connectLineEdit(line);
        theSettings.connectLineEditPassword(password);
        theSettings.connectTextEdit(text);
        theSettings.connectComboBox(combo);
        theSettings.connectComboBox(oldCombo);
        theSettings.connectComboBoxText(comboText);
        theSettings.connectHeaderView(table->horizontalHeader());
        theSettings.connectSplitter(splitter);
        speed->bindToSettings(theSettings);
        limit->bindToSettings(theSettings);
        unitCombo->bindToSettings(theSettings);
        quantityCombo->bindToSettings(theSettings);
        color->bindToSettings(theSettings);
        icon->bindToSettings(theSettings);
        history->bindToSettings(theSettings);
        argument->bindToSettings(theSettings);
        lossModel->bindToSettings(theSettings);
        dialog->bindToSettings(theSettings);
        shortcut->bindToSettings(theSettings);
    }
};

// Everything that is to be stored has to happen after bind(), apart from the old-format entry,
// which must exist before it. The one check made here is that of the migration; the rest is left
// to the second process.
int writePhase()
{
    // A store written by a version before 2.25.0 held this combo by its text.
    theSettings.setValue("UserSetting/comboBox_settings_printOrientation", QStringLiteral("landscape"));
    // Set before bind(), which is where the old text is converted. The second process does not set
    // it, so there the stored value must already be readable as an index.
    theSettings.oldComboBoxFormat = true;

    Page page;
    page.bind();
    // "landscape" is the second of the two items, so its index is 1. This is checked before any
    // widget is touched, so the rewrite can come from the binding alone.
    expectEqual(theSettings.value("UserSetting/comboBox_settings_printOrientation").toString(), QStringLiteral("1"),
                "old text format rewritten as the index");

    page.checkBox->setChecked(true);
    page.tabs->setCurrentIndex(2);
    page.slider->setValue(128);
    page.spin->setValue(42);
    page.dspin->setValue(7.25);
    page.line->setText(QStringLiteral("a line"));
    page.password->setText(QStringLiteral("pa55 word"));
    page.text->setPlainText(QStringLiteral("two\nlines"));
    page.combo->setCurrentIndex(3);
    page.comboText->setCurrentText(QStringLiteral("fr"));
    // moveSection() takes visual positions, resizeSection() a logical index. After the move the
    // order is 1, 2, 3, 0, so the 91 pixels go to the section now shown first, and checkPhase()
    // finds section 0 at position 3.
    page.table->horizontalHeader()->moveSection(0, 3);
    page.table->horizontalHeader()->resizeSection(1, 91);
    page.splitter->setSizes({130, 270});
    // QSplitter does not emit splitterMoved for setSizes(), so the signal that a dragged handle
    // would send is emitted by hand.
    Q_EMIT page.splitter->splitterMoved(page.splitter->sizes().first(), 1);
    // What the operator left, for the second process to compare with.
    theSettings.setValue("test/splitterSizes", QVariant::fromValue(page.splitter->sizes()));
    // The unit is set before the value, so that 72.0 is taken as km/h; 72 / 3.6 gives the 20 m/s
    // that checkPhase() expects as the SI value.
    page.speed->setUnitFromName(QStringLiteral("km/h"));
    page.speed->setValue(72.0);
    page.speed->setSingleStep(2.5);
    page.speed->setStepType(QAbstractSpinBox::DefaultStepType);
    QFont font = page.speed->font();
    font.setPointSize(16);
    page.speed->setFont(font);
    // Emitted after step, step type and font are all set, so that a listener reading the box finds
    // the three new values together.
    Q_EMIT page.speed->signal_configurationChanged();
    page.limit->setUnitFromName(QStringLiteral("°F"));
    page.limit->setValueSI(std::numeric_limits<double>::infinity());
    page.unitCombo->setCurrentText(QStringLiteral("psi"));
    page.quantityCombo->setQuantity(Quantity::Torque);
    page.color->setColor(QColor(0x12, 0x34, 0x56));
    // checkPhase() works the key out again instead of reading it from here, so both processes must
    // load the same set of user icons, and the set must not be empty.
    page.icon->setIconFromName(theIcons.userIcons.lastKey());
    page.history->setText(QStringLiteral("first@example.com"));
    page.history->saveCurrentTextToHistory();
    page.history->setText(QStringLiteral("second@example.com"));
    page.history->saveCurrentTextToHistory();
    page.argument->typeCombo->setCurrentIndex(1);
    // The quantity goes before the unit because the list of units follows it: "HP" can be chosen
    // once the quantity is power.
    page.argument->quantityCombo->setQuantity(Quantity::Power);
    page.argument->unitCombo->setCurrentText(QStringLiteral("HP"));
    page.argument->valueEdit->setText(QStringLiteral("110"));
    page.lossModel->setLossModel({0.25, -1.5, 0.125, 0, 3e-5});
    page.dialog->setGeometry(60, 70, 333, 222);
    // The dialog is neither shown nor closed here, so its closing signal is sent by hand, after
    // the geometry has its final value.
    Q_EMIT page.dialog->signal_windowClosed();
    page.shortcut->setKeySequence(QKeySequence(Qt::ALT | Qt::Key_F2));

    // The header state is written 500 ms after the last move.
    QElapsedTimer wait;
    wait.start();
    // main() does not call exec(), so a timer can fire only while events are processed here. 1000
    // ms is twice the delay of the header; leaving earlier would lose its state.
    while (wait.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return failures;
}

// The order matters: the page is built first, so its defaults are not counted; then the counters
// are connected, then the page is bound, then values and signal counts are compared.
int checkPhase()
{
    Page page;
    Counter checkBoxChanges, tabChanges, sliderChanges, spinChanges, dspinChanges, lineChanges, passwordChanges,
        textChanges, shortcutChanges, comboChanges, comboTextChanges, speedValueChanges, speedUnitChanges, unitComboChanges,
        quantityChanges, colorChanges, iconChanges, historyChanges, lossModelChanges, headerMoves, splitterMoves;
    checkBoxChanges.watch(page.checkBox, &QCheckBox::stateChanged);
    tabChanges.watch(page.tabs, &QTabWidget::currentChanged);
    sliderChanges.watch(page.slider, &QSlider::valueChanged);
    spinChanges.watch(page.spin, &QSpinBox::valueChanged);
    dspinChanges.watch(page.dspin, &QDoubleSpinBox::valueChanged);
    lineChanges.watch(page.line, &QLineEdit::textChanged);
    passwordChanges.watch(page.password, &QLineEdit::textChanged);
    textChanges.watch(page.text, &QPlainTextEdit::textChanged);
    comboChanges.watch(page.combo, &QComboBox::currentIndexChanged);
    comboTextChanges.watch(page.comboText, &QComboBox::currentIndexChanged);
    speedValueChanges.watch(page.speed, &SpinBoxWithUnit::signal_valueChangedSI);
    speedUnitChanges.watch(page.speed, &SpinBoxWithUnit::signal_unitChanged);
    unitComboChanges.watch(page.unitCombo, &UnitComboBox::currentTextChanged);
    quantityChanges.watch(page.quantityCombo, &QuantityComboBox::signal_quantityChanged);
    colorChanges.watch(page.color, &ColorButton::signal_colorChanged);
    iconChanges.watch(page.icon, &IconButton::signal_iconNameChanged);
    historyChanges.watch(page.history, &LineEditWithHistory::signal_historyChanged);
    lossModelChanges.watch(page.lossModel, &DynoSettingsLossModelEditor::signal_lossModelChanged);
    headerMoves.watch(page.table->horizontalHeader(), &QHeaderView::sectionMoved);
    shortcutChanges.watch(page.shortcut, &ShortcutWidget::signal_sequenceChanged);
    splitterMoves.watch(page.splitter, &QSplitter::splitterMoved);

    // The counters see what this call triggers. Nothing after it changes a widget, so the counts
    // stay fixed while the values are read.
    page.bind();

    expect(page.checkBox->isChecked(), "check box checked");
    expectEqual(page.tabs->currentIndex(), 2, "tab");
    expectEqual(page.slider->value(), 128, "slider");
    expectEqual(page.spin->value(), 42, "spin box");
    expectEqual(page.dspin->value(), 7.25, "double spin box");
    expectEqual(page.line->text(), QStringLiteral("a line"), "line edit");
    expectEqual(page.password->text(), QStringLiteral("pa55 word"), "password");
    expectEqual(page.text->toPlainText(), QStringLiteral("two\nlines"), "plain text");
    expectEqual(page.combo->currentIndex(), 3, "combo box index");
    expectEqual(page.oldCombo->currentIndex(), 1, "migrated combo box");
    expectEqual(page.comboText->currentText(), QStringLiteral("fr"), "combo box text");
    expectEqual(page.table->horizontalHeader()->visualIndex(0), 3, "header order");
    expectEqual(page.table->horizontalHeader()->sectionSize(1), 91, "header section size");
    const QList<int> leftSizes = theSettings.value("test/splitterSizes").value<QList<int>>();
    // A missing entry yields an empty list; the size is tested first, so first() and last() are
    // not reached then. Left must be smaller than right, as 130 is to 270.
    expect(leftSizes.size() == 2 && leftSizes.first() < leftSizes.last(), "splitter sizes were recorded");
    expectEqual(page.splitter->sizes(), leftSizes, "splitter sizes");
    expectEqual(page.speed->getUnit()->name, QStringLiteral("km/h"), "unit spin box unit");
    expectEqual(page.speed->value(), 72.0, "unit spin box value in its unit");
    // The conversion from km/h may round, so the SI value gets a tolerance, while the value in the
    // displayed unit must match exactly.
    expect(std::fabs(page.speed->getValueSI() - 20.0) < 1e-9, "unit spin box SI value");
    expectEqual(page.speed->singleStep(), 2.5, "unit spin box step");
    expectEqual(static_cast<int>(page.speed->stepType()), static_cast<int>(QAbstractSpinBox::DefaultStepType),
                "unit spin box step type");
    expectEqual(page.speed->font().pointSize(), 16, "unit spin box font");
    expectEqual(page.limit->getUnit()->name, QStringLiteral("°F"), "disabled limit unit");
    expect(page.limit->isDisabledValue() && std::isinf(page.limit->getValueSI()), "disabled limit stays disabled");
    expectEqual(page.unitCombo->getUnit()->name, QStringLiteral("psi"), "unit picker");
    expectEqual(page.quantityCombo->currentQuantity(), Quantity::Torque, "quantity picker");
    expectEqual(page.color->color(), QColor(0x12, 0x34, 0x56), "colour button");
    expectEqual(page.icon->iconName, theIcons.userIcons.lastKey(), "icon button");
    expectEqual(page.history->history, (QStringList{"second@example.com", "first@example.com"}), "history");
    expectEqual(page.argument->typeCombo->currentIndex(), 1, "argument type");
    expectEqual(page.argument->quantityCombo->currentQuantity(), Quantity::Power, "argument quantity");
    expectEqual(page.argument->unitCombo->getUnit()->name, QStringLiteral("HP"), "argument unit");
    expectEqual(page.argument->valueEdit->text(), QStringLiteral("110"), "argument value");
    // Compared without tolerance. 3e-5 has no exact binary form, so storing it with too few digits
    // would show here.
    expectEqual(page.lossModel->lossModel(), (QList<double>{0.25, -1.5, 0.125, 0, 3e-5}), "loss model");
    expectEqual(page.dialog->geometry(), QRect(60, 70, 333, 222), "dialog geometry");
    expect(page.shortcut->keySequence == QKeySequence(Qt::ALT | Qt::Key_F2), "shortcut");

    // Only the re-announcements of the bind, never the restores.
    const QList<std::pair<Counter*, QString>> announcedOnce{
        {&checkBoxChanges, "check box"},   {&tabChanges, "tab"},
        {&sliderChanges, "slider"},        {&spinChanges, "spin box"},
        {&dspinChanges, "double spin box"}, {&lineChanges, "line edit"},
        {&passwordChanges, "password"},    {&textChanges, "plain text"},
        {&comboChanges, "combo box"},      {&comboTextChanges, "combo box text"},
        {&speedValueChanges, "unit spin box value"}, {&speedUnitChanges, "unit spin box unit"},
        {&quantityChanges, "quantity picker"}, {&colorChanges, "colour button"},
        {&iconChanges, "icon button"},     {&lossModelChanges, "loss model"},
        {&shortcutChanges, "shortcut"}};
    // Exactly one signal is expected: 0 would mean that listeners do not learn the restored value,
    // 2 that the restore was heard as well as the announcement.
    for (const auto& [counter, name] : announcedOnce)
        expectEqual(counter->count, 1, QStringLiteral("change signals of the ") + name);
    const QList<std::pair<Counter*, QString>> silent{{&unitComboChanges, "unit picker"},
                                                     {&historyChanges, "history"},
                                                     {&headerMoves, "header"},
                                                     {&splitterMoves, "splitter"}};
    // These widgets must reach their restored state without a signal: the unit picker, for
    // example, changes to psi with no currentTextChanged.
    for (const auto& [counter, name] : silent)
        expectEqual(counter->count, 0, QStringLiteral("change signals of the ") + name);
    return failures;
}

} // namespace

// QApplication has to exist before any widget, and the four tables are filled before a phase
// builds its Page. A missing or unknown argument falls through to the usage text and returns 100.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    theColors.init();
    theFonts.init();
    theUnits.init();
    theIcons.init();
    const QString phase = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (phase == QStringLiteral("write"))
        return writePhase();
    if (phase == QStringLiteral("check"))
        return checkPhase();
    QTextStream(stderr) << "usage: binding_restart_helper write|check\n";
    return 100;
}
