/*
 * Holds stateless helpers for the pages and the data code: message boxes, text and file names,
 * axis scales, mirrored widgets, colours and channel numbers. Boxes are logged first and then run
 * through DialogAnswerer::exec. The widget clones share one order: connect both directions, fill
 * the copy while its signals are blocked, then emit the copy's signals by hand. Bad input mostly
 * yields a marker value, such as an empty string, an invalid size or 0, instead of an error, so
 * callers must check for it.
 */
#include "Tools.h"

#include "DialogAnswerer.h"
#include "MouseWheelWidgetAdjustmentGuard.h"
#include "UniqueNames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

#include <cmath>
#include <limits>

namespace {

const QRegularExpression& specialCharacters()
{
    // Built once, at the first call, and shared from then on.
    static const QRegularExpression re(QStringLiteral("[\\\\/:*?\"<>|]"));
    return re;
}

const QRegularExpression& placeholder()
{
    static const QRegularExpression re(QStringLiteral("%[0-9]"));
    return re;
}

void setPaletteRole(QWidget* widget, QPalette::ColorRole role, const QColor& color)
{
    // Only the one role changes, but in the active, inactive and disabled groups alike, so the
    // colour stays the same when the widget is disabled or its window loses focus.
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, role, QBrush(color, Qt::SolidPattern));
    widget->setPalette(palette);
}

} // namespace

// ---------------------------------------------------------------- message boxes

// A box kept for its caller is logged as kept: the caller's telling of it
// later is the one line that says it was shown, so readers of the log count
// each box once.
static bool boxKept()
{
    const DialogAnswerer* answerer = DialogAnswerer::installed();
    // While the program is ending, a box counts as shown even if the answerer keeps boxes.
    return answerer && answerer->keepsBoxes() && !DialogAnswerer::programEnding();
}

void Tools::showError(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("kolvo"), QStringLiteral("X"), Qt::CaseSensitive);
    // The log gets the text as passed in; only the box shows the replaced form.
    qDebug() << (boxKept() ? "Error box kept for after the step:" : "showError:") << text;
    QMessageBox box;
    box.setWindowTitle(QCoreApplication::translate("Tools", "Error"));
    box.setText(shown);
    DialogAnswerer::exec(&box);
}

void Tools::showInfo(const QString& text)
{
    qDebug() << (boxKept() ? "Info box kept for after the step:" : "showInfo:") << text;
    QMessageBox box;
    box.setWindowTitle(QCoreApplication::translate("Tools", "Info"));
    box.setText(text);
    DialogAnswerer::exec(&box);
}

bool Tools::isInfoBox(const QMessageBox* box)
{
    // The box is known by its translated title alone, so the context and the word must stay the
    // same as in showInfo.
    return box && box->windowTitle() == QCoreApplication::translate("Tools", "Info");
}

// ---------------------------------------------------------------- formatting

QString Tools::stringFromDouble(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("?");
    // The sign of decimals picks the notation: 2 turns 3.14159 into "3.14", while -2 turns 12345
    // into "1.23e+04".
    if (decimals >= 0)
        return QString::number(value, 'f', decimals);
    return QString::number(value, 'e', -decimals);
}

QString Tools::stringFromUnixTimestamp(long seconds)
{
    // Zero is given back as a plain "0" and not as a date in 1970.
    if (seconds == 0)
        return QStringLiteral("0");
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString& Tools::elide(QString& text, int maxLength)
{
    if (maxLength >= 0 && text.size() > maxLength) {
        // The ellipsis comes on top of the limit: "abcdef" cut to 3 becomes "abc…", four
        // characters long. A negative limit turns the cut off.
        text.truncate(maxLength);
        text.append(QChar(0x2026));
    }
    return text;
}

QString Tools::optionalArg(const QString& format, const QVariant& value)
{
    // QString::arg warns when the format has no placeholder, so a format without one is returned
    // untouched. One value is filled in; a second, higher placeholder stays in the text.
    if (format.contains(placeholder()))
        return format.arg(value.toString());
    return format;
}

void Tools::replaceSpecialCharacters(QString& text)
{
    // Each character is replaced by its own underscore, "a/b:c" becoming "a_b_c". Different texts
    // can end up equal, so uniqueness has to be checked afterwards.
    text.replace(specialCharacters(), QStringLiteral("_"));
}

namespace {

// Needs nothing but contains() from the container: each try scans a QList but is a hash lookup in
// a QSet. A name that is still free comes back unchanged.
template <typename Names>
QString uniqueName(const Names& takenNames, const QString& name)
{
    if (!takenNames.contains(name))
        return name;
    QString stem;
    qint64 counter = 1;
    UniqueNames::split(name, &stem, &counter);
    // The number that split left in counter is tried as it is; only when that name is taken too
    // does the loop count up.
    QString candidate = UniqueNames::numbered(stem, counter);
    while (takenNames.contains(candidate))
        candidate = UniqueNames::numbered(stem, ++counter);
    return candidate;
}

} // namespace

QString Tools::generateUniqueName(const QList<QString>& takenNames, const QString& name)
{
    return uniqueName(takenNames, name);
}

QString Tools::generateUniqueName(const QSet<QString>& takenNames, const QString& name)
{
    return uniqueName(takenNames, name);
}

QSize Tools::parseSizeString(QString text, float heightPerWidth)
{
    // Every failure returns this size, for which QSize::isValid() is false.
    const QSize invalid(-1, -1);
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return invalid;
    const QString& w = parts.at(0);
    const QString& h = parts.at(1);
    const QString star = QStringLiteral("*");
    bool okW = false;
    bool okH = false;
    // Without a positive ratio there is nothing to work out a star from: both parts must be whole
    // numbers, and a star fails in toInt.
    if (heightPerWidth <= 0.0f) {
        const int width = w.toInt(&okW, 10);
        const int height = h.toInt(&okH, 10);
        return okW && okH ? QSize(width, height) : invalid;
    }
    if (w == star && h == star)
        return invalid;
    if (w == star) {
        const int height = h.toInt(&okH, 10);
        if (!okH)
            return invalid;
        // The ratio is height per width, so "*,600" at 0.75 gives 800 by 600. A fraction is cut
        // off, not rounded.
        return QSize(static_cast<int>(static_cast<float>(height) / heightPerWidth), height);
    }
    if (h == star) {
        const int width = w.toInt(&okW, 10);
        if (!okW)
            return invalid;
        // The same ratio the other way round: "800,*" at 0.75 gives 800 by 600.
        return QSize(width, static_cast<int>(static_cast<float>(width) * heightPerWidth));
    }
    const int width = w.toInt(&okW, 10);
    const int height = h.toInt(&okH, 10);
    return okW && okH ? QSize(width, height) : invalid;
}

namespace {

// Neither moves nor copies over an existing file: a kept copy stays.
bool keepUnder(const QString& path, const QString& keptPath)
{
    // exists() follows a link and reports false for one whose target is gone, so links are tested
    // for separately.
    if (QFileInfo::exists(keptPath) || QFileInfo(keptPath).isSymLink())
        return false;
    // When the file cannot be moved, a copy will do; the original then still lies at its old path
    // although the result is true.
    return QFile::rename(path, keptPath) || QFile::copy(path, keptPath);
}

} // namespace

QString Tools::keepMalformedFile(const QString& path)
{
    const QString stem = path + QStringLiteral(".bad-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"));
    // The same file damaged twice within a second gets a number.
    for (int n = 1; n < 1000; ++n) {
        const QString keptPath = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        if (QFileInfo::exists(keptPath) || QFileInfo(keptPath).isSymLink())
            continue;
        // Only the first free name is tried. If neither moving nor copying works there, the empty
        // result says that nothing was kept.
        return keepUnder(path, keptPath) ? keptPath : QString();
    }
    return QString();
}

QString Tools::keepMalformedFileBeside(const QString& path, const QString& keptPath, const QString& suffix)
{
    // Appending to the kept path gives both files the same time stamp and number, so they can be
    // matched later. An existing companion is not replaced, and the result is then empty.
    const QString companion = keptPath + suffix;
    return keepUnder(path, companion) ? companion : QString();
}

QList<QString> Tools::splitCSVLine(const QString& line, const QChar& separator)
{
    QList<QString> fields;
    QString field;
    bool quoted = false;
    const int n = line.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            // A doubled quote inside a quoted field stands for one quote character.
            if (quoted && i + 1 < n && line.at(i + 1) == QLatin1Char('"')) {
                field.append(c);
                ++i;
            } else {
                // A lone quote only switches the mode and is not stored. With a comma as
                // separator, the line a, "b,c" ,"say ""hi""" gives a, then b,c and then say "hi".
                quoted = !quoted;
            }
        } else if (c == separator && !quoted) {
            fields.append(field.trimmed());
            field.clear();
        } else {
            field.append(c);
        }
    }
    // The last field has no separator behind it. An empty line therefore gives one empty field,
    // and an unclosed quote takes the rest of the line. Trimming also removes outer blanks that
    // stood inside quotes.
    fields.append(field.trimmed());
    return fields;
}

// ---------------------------------------------------------------- scales and ranges

double Tools::humanReadableStep(float step)
{
    // A step that is not a positive number has no readable form; 0 keeps the
    // callers' loops from running forever on it.
    if (!(step > 0.0f) || std::isinf(step))
        return 0.0;
    // The step is split into a power of ten and a factor. For 30 the decade is 10 and the factor
    // 3; the closest candidate is 2.5, so the result is 25.
    const float ln = std::log(step);
    const float decade = static_cast<float>(std::pow(10.0, std::floor(ln / 2.302585092994046)));
    // 10 is listed so that a factor such as 8 can round up into the next decade, and so that a
    // logarithm rounded just below a whole number still gives the right step.
    static const QList<float> candidates{1.0f, 2.0f, 2.5f, 5.0f, 10.0f};
    const double snapped = pickClosest(step / decade, candidates);
    return static_cast<double>(decade) * snapped;
}

double Tools::pickClosest(float value, const QList<float>& candidates)
{
    if (candidates.isEmpty())
        return value;
    if (candidates.size() == 1)
        return candidates.first();
    // Binary search for the first candidate not below the value, which requires the list to be in
    // ascending order.
    int lo = 0;
    int hi = candidates.size();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (candidates.at(mid) < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == candidates.size())
        return candidates.last();
    if (lo == 0)
        return candidates.first();
    const float lower = candidates.at(lo - 1);
    const float upper = candidates.at(lo);
    // A tie goes to the upper neighbour: 7.5 between 5 and 10 gives 10.
    return (value - lower < upper - value) ? lower : upper;
}

void Tools::stretchScaleToStep(float& min, float& max, float step)
{
    // fmod by zero, a negative or a NaN step would turn both ends into NaN.
    if (!(step > 0.0f) || std::isinf(step))
        return;
    // A remainder of zero, or one that equals the step but for float rounding, means the end
    // already lies on a multiple and must not move.
    auto isMultiple = [step](float r) { return r == 0.0f || std::fabs(r - step) / step < 1e-7f; };
    const float rMin = std::fmod(min, step);
    if (!isMultiple(rMin)) {
        // fmod keeps the sign of its first argument, so the two signs need different steps
        // downwards. With step 5, a min of 7 has remainder 2 and goes to 5; a min of -7 has
        // remainder -2 and goes down by 3 to -10.
        if (rMin > 0.0f)
            min = min - rMin;
        else
            min = min - (step + rMin);
    }
    const float rMax = std::fmod(max, step);
    if (!isMultiple(rMax)) {
        // Mirrored for the upper end: with step 5, a max of 7 goes up by 3 to 10, and a max of -7
        // goes up by 2 to -5.
        if (rMax > 0.0f)
            max = max + (step - rMax);
        else
            max = max - rMax;
    }
}

bool Tools::updateAutoRange(double& min, double& max, double value)
{
    if (!std::isfinite(value))
        return false;
    bool changed = false;
    // Comparisons with NaN are false, so an unset end needs its own test. Starting from NaN and
    // NaN, the value 5 sets both ends; a following 3 then moves only min.
    if (max < value || std::isnan(max)) {
        max = value;
        changed = true;
    }
    if (min > value || std::isnan(min)) {
        min = value;
        changed = true;
    }
    return changed;
}

bool Tools::didValueChangedNaNSupported(double a, double b)
{
    if (a == b)
        return false;
    // NaN is unequal even to itself; without this test, a value that stays NaN would be reported
    // as changed every time.
    if (std::isnan(a) && std::isnan(b))
        return false;
    return true;
}

// ---------------------------------------------------------------- widget copies

void Tools::cloneDoubleSpinBox(QDoubleSpinBox* source, QDoubleSpinBox* copy)
{
    // The two connections do not chase each other, since setValue emits nothing when the value
    // stays the same.
    QObject::connect(source, &QDoubleSpinBox::valueChanged, copy, &QDoubleSpinBox::setValue);
    QObject::connect(copy, &QDoubleSpinBox::valueChanged, source, &QDoubleSpinBox::setValue);
    // The copy is already connected. Unblocked, setRange could clamp its old value and send that
    // to the source before the source's value was read.
    copy->blockSignals(true);
    copy->setRange(source->minimum(), source->maximum());
    copy->setDecimals(source->decimals());
    copy->setValue(source->value());
    copy->blockSignals(false);
    // Slots connected to the copy earlier missed the blocked change; they are told now, even when
    // the value is the same as before.
    Q_EMIT copy->valueChanged(copy->value());
    Q_EMIT copy->editingFinished();
}

void Tools::cloneSpinBox(QSpinBox* source, QSpinBox* copy)
{
    QObject::connect(source, &QSpinBox::valueChanged, copy, &QSpinBox::setValue);
    QObject::connect(copy, &QSpinBox::valueChanged, source, &QSpinBox::setValue);
    // Blocked for the same reason as in cloneDoubleSpinBox: a clamped old value must not reach the
    // source.
    copy->blockSignals(true);
    copy->setRange(source->minimum(), source->maximum());
    copy->setValue(source->value());
    copy->blockSignals(false);
    Q_EMIT copy->valueChanged(copy->value());
    Q_EMIT copy->editingFinished();
}

void Tools::cloneCheckBox(QCheckBox* source, QCheckBox* copy)
{
    // stateChanged carries an int while setCheckState takes the enum, hence the lambdas. The copy
    // is their context object, so the connection ends with either widget.
    QObject::connect(source, &QCheckBox::stateChanged, copy,
                     [copy](int state) { copy->setCheckState(static_cast<Qt::CheckState>(state)); });
    QObject::connect(copy, &QCheckBox::stateChanged, source,
                     [source](int state) { source->setCheckState(static_cast<Qt::CheckState>(state)); });
    copy->blockSignals(true);
    copy->setCheckState(source->checkState());
    copy->blockSignals(false);
    Q_EMIT copy->stateChanged(copy->checkState());
}

void Tools::cloneCheckBoxToButton(QCheckBox* source, QPushButton* copy)
{
    // A button has no third state, so a partly checked box shows as pressed. The button must
    // already be checkable, because setChecked does nothing otherwise.
    QObject::connect(source, &QCheckBox::stateChanged, copy,
                     [copy](int state) { copy->setChecked(state != Qt::Unchecked); });
    // clicked, unlike toggled, is not emitted by setChecked, so an update coming from the source
    // is not sent back to it.
    QObject::connect(copy, &QPushButton::clicked, source, &QCheckBox::setChecked);
    copy->blockSignals(true);
    copy->setChecked(source->checkState() != Qt::Unchecked);
    copy->blockSignals(false);
    Q_EMIT copy->clicked(copy->isChecked());
}

void Tools::cloneComboBox(QComboBox* source, QComboBox* copy)
{
    QObject::connect(source, &QComboBox::currentIndexChanged, copy, &QComboBox::setCurrentIndex);
    QObject::connect(copy, &QComboBox::currentIndexChanged, source, &QComboBox::setCurrentIndex);
    // Adding the first item to an empty combo box selects it; unblocked, that index 0 would
    // overwrite the source's choice.
    copy->blockSignals(true);
    // New items go behind those the copy already holds: with two rows present, row 0 of the source
    // becomes row 2 here, and its hidden state must be set there.
    const int offset = copy->count();
    for (int i = 0; i < source->count(); ++i)
        copy->addItem(source->itemText(i), source->itemData(i, Qt::UserRole));
    for (int i = 0; i < source->count(); ++i)
        setComboBoxOptionHidden(copy, offset + i, isComboBoxOptionHidden(source, i));
    copy->setCurrentIndex(source->currentIndex());
    copy->blockSignals(false);
    // Both signals are emitted by hand, since listeners may follow either the index or the text.
    Q_EMIT copy->currentIndexChanged(copy->currentIndex());
    Q_EMIT copy->currentTextChanged(copy->currentText());
}

void Tools::setComboBoxOptionHidden(QComboBox* combo, int option, bool hidden)
{
    if (!combo || option < 0 || option >= combo->count())
        return;
    if (auto* view = qobject_cast<QListView*>(combo->view()))
        view->setRowHidden(option, hidden);
    // A row hidden in the popup is still reached by the arrow keys, the wheel
    // and type-ahead; those skip items that are not enabled.
    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model())) {
        if (QStandardItem* item = model->item(option)) {
            const Qt::ItemFlags choosable = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            // Only these two flags are touched, so showing the option again leaves its other flags
            // as they were.
            item->setFlags(hidden ? item->flags() & ~choosable : item->flags() | choosable);
        }
    }
}

bool Tools::isComboBoxOptionHidden(const QComboBox* combo, int option)
{
    if (!combo || option < 0 || option >= combo->count())
        return false;
    const auto* view = qobject_cast<const QListView*>(combo->view());
    if (view && view->isRowHidden(option))
        return true;
    // Asks the model through its general interface, so this also works for models that
    // setComboBoxOptionHidden cannot change. An item disabled for another reason counts as hidden
    // too.
    const QModelIndex index = combo->model()->index(option, combo->modelColumn(), combo->rootModelIndex());
    return !(combo->model()->flags(index) & Qt::ItemIsEnabled);
}

void Tools::cloneLineEdit(QLineEdit* source, QLineEdit* copy)
{
    // Setting an equal text emits no textChanged, which ends the exchange after one round.
    QObject::connect(source, &QLineEdit::textChanged, copy, &QLineEdit::setText);
    QObject::connect(copy, &QLineEdit::textChanged, source, &QLineEdit::setText);
    copy->blockSignals(true);
    copy->setText(source->text());
    copy->blockSignals(false);
    Q_EMIT copy->textChanged(copy->text());
    Q_EMIT copy->editingFinished();
}

// ---------------------------------------------------------------- palettes

void Tools::setBackgroundColorWithPalette(QWidget* widget, const QColor& color)
{
    // Without auto-fill, a plain child widget does not paint its Window colour and the parent
    // shows through.
    widget->setAutoFillBackground(true);
    setPaletteRole(widget, QPalette::Window, color);
}

void Tools::setTextColorWithPalette(QWidget* widget, const QColor& color)
{
    setPaletteRole(widget, QPalette::WindowText, color);
}

void Tools::setButtonTextColorWithPalette(QWidget* widget, const QColor& color)
{
    setPaletteRole(widget, QPalette::ButtonText, color);
}

void Tools::setButtonBackgroundColorWithPalette(QWidget* widget, const QColor& color)
{
    setPaletteRole(widget, QPalette::Button, color);
}

void Tools::setSpinBoxColorWithPalette(QWidget* widget, const QColor& color)
{
    // Base is the background role of text entry fields, which is what a spin box shows behind its
    // number.
    setPaletteRole(widget, QPalette::Base, color);
}

Qt::GlobalColor Tools::getContrastColor(const QColor& background, float threshold)
{
    // Weighted by how bright each primary looks. At a threshold of 0.5, pure green (0.7152) gets
    // black text and pure blue (0.0722) white; a value equal to the threshold gets black. Alpha is
    // not considered.
    const double luminance = 0.2126 * background.redF() + 0.7152 * background.greenF() + 0.0722 * background.blueF();
    return luminance < threshold ? Qt::white : Qt::black;
}

void Tools::blockMouseWheelAdjustment(QWidget* widget)
{
    // StrongFocus takes focus by Tab and click but not by wheel. With WheelFocus, turning the
    // wheel would focus the widget first, and the guard would then let the event through.
    widget->setFocusPolicy(Qt::StrongFocus);
    // The widget is the guard's parent and deletes it.
    widget->installEventFilter(new MouseWheelWidgetAdjustmentGuard(widget));
}

// ---------------------------------------------------------------- id maps

McuFreqInput Tools::mcuFreqInputFromRollerId(RollerId id)
{
    // Channel 2 is left out, so from the third roller on the numbers differ by one and a cast
    // would be wrong. rollerIdFromMcuFreqInput is the inverse and must change together with this.
    switch (id) {
    case RollerId::Roller0: return McuFreqInput::Channel0;
    case RollerId::Roller1: return McuFreqInput::Channel1;
    case RollerId::Roller2: return McuFreqInput::Channel3;
    case RollerId::Roller3: return McuFreqInput::Channel4;
    }
    // Reached by a number cast to the enum that names no roller. The fallback is also Roller0's
    // proper answer, so only the log tells the two apart.
    qWarning() << "mcuFreqInputFromRollerId: no frequency channel for roller" << static_cast<int>(id);
    return McuFreqInput::Channel0;
}

McuFreqInput Tools::mcuFreqInputFromDigitalFreqInput(DigitalFreqInput input)
{
    // Same gap at channel 2 as for the rollers, with one input more;
    // digitalFreqInputFromMcuFreqInput holds the reverse table.
    switch (input) {
    case DigitalFreqInput::Input0: return McuFreqInput::Channel0;
    case DigitalFreqInput::Input1: return McuFreqInput::Channel1;
    case DigitalFreqInput::Input2: return McuFreqInput::Channel3;
    case DigitalFreqInput::Input3: return McuFreqInput::Channel4;
    case DigitalFreqInput::Input4: return McuFreqInput::Channel5;
    }
    qWarning() << "mcuFreqInputFromDigitalFreqInput: no frequency channel for input" << static_cast<int>(input);
    return McuFreqInput::Channel0;
}

RollerId Tools::rollerIdFromMcuFreqInput(McuFreqInput input)
{
    switch (input) {
    case McuFreqInput::Channel0: return RollerId::Roller0;
    case McuFreqInput::Channel1: return RollerId::Roller1;
    case McuFreqInput::Channel3: return RollerId::Roller2;
    case McuFreqInput::Channel4: return RollerId::Roller3;
    // Channels without a roller, such as channel 5, leave the switch here and end in the warning
    // and the Roller0 fallback.
    default: break;
    }
    qWarning() << "rollerIdFromMcuFreqInput: frequency channel" << static_cast<int>(input) << "is no roller";
    return RollerId::Roller0;
}

DigitalFreqInput Tools::digitalFreqInputFromMcuFreqInput(McuFreqInput input)
{
    switch (input) {
    case McuFreqInput::Channel0: return DigitalFreqInput::Input0;
    case McuFreqInput::Channel1: return DigitalFreqInput::Input1;
    case McuFreqInput::Channel3: return DigitalFreqInput::Input2;
    case McuFreqInput::Channel4: return DigitalFreqInput::Input3;
    case McuFreqInput::Channel5: return DigitalFreqInput::Input4;
    default: break;
    }
    // The result is Input0 here as well, so callers cannot recognise an unmapped channel by it.
    qWarning() << "digitalFreqInputFromMcuFreqInput: frequency channel" << static_cast<int>(input)
               << "is no digital input";
    return DigitalFreqInput::Input0;
}

// ---------------------------------------------------------------- processes

void Tools::startProcessDetached(const QString& commandLine)
{
    // Split at single blanks with no quoting and no shell, so the text an
    // operator typed can never turn into more than one program.
    QStringList parts = commandLine.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    // Empty parts are kept, so a leading blank gives an empty program name and nothing is started,
    // while a double blank between arguments passes an empty argument.
    const QString program = parts.takeFirst();
    if (program.isEmpty())
        return;
    // The program runs on its own, in the current folder, and outlives this one. Only a failed
    // start is noticed, not how the program ends.
    if (!QProcess::startDetached(program, parts, QDir::currentPath()))
        qWarning().noquote() << "Could not start" << program << "with arguments" << parts;
}
