/*
 * Edits the coefficients of a loss polynomial in v, held in a list that belongs to the caller. A
 * field edit goes through slot_modelEdited into the list and starts a timer, whose end emits
 * signal_lossModelChanged. Zeroing, pasting and loading go the other way: they change the list
 * first and then call reloadLossModel to show it, which may send the fields' own change signals
 * back through slot_modelEdited.
 */
#include "LossModelEditor.h"

#include "PathSaver.h"
#include "SciNotDoubleSpinBox.h"
#include "functions/AbstractRunData.h"
#include "lib/Tools.h"
#include "lib/StoredNumbers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

// The list must outlive the editor. It is not read here, so the fields show the model only after
// reloadLossModel() has been called.
LossModelEditor::LossModelEditor(QList<double>* coefficients, QWidget* parent)
    : QWidget(parent)
    , coefficients(coefficients)
{
    auto* copyAction = new QAction(tr("Copy"), this);
    auto* pasteAction = new QAction(tr("Paste"), this);
    connect(copyAction, &QAction::triggered, this, &LossModelEditor::slot_copyToClipboard);
    connect(pasteAction, &QAction::triggered, this, &LossModelEditor::slot_pasteFromClipboard);
    addAction(copyAction);
    addAction(pasteAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    changeTimer = new QTimer(this);
    changeTimer->setSingleShot(true);
    changeTimer->setInterval(500);
    // Each edit restarts the 500 ms, so a burst of typing is announced once.
    connect(changeTimer, &QTimer::timeout, this, &LossModelEditor::signal_lossModelChanged);

    for (int i = 0; i < kCoefficientCount; ++i) {
        auto* field = new SciNotDoubleSpinBox(this);
        field->setRange(0, std::numeric_limits<double>::infinity());
        field->setSciNotDecimals(4);
        field->setMinimumWidth(110);
        field->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
        // One slot serves all fields; it reads this property from the sender to find the
        // coefficient to write.
        field->setProperty("coefId", i);
        connect(field, &QDoubleSpinBox::valueChanged, this, &LossModelEditor::slot_modelEdited);
        fields[i] = field;
    }
    loadButton = new QPushButton(tr("Load from run file"), this);
    zeroButton = new QPushButton(tr("Zero Loss Model"), this);
    // Without a focus policy, a click on a button leaves the keyboard focus in the field being
    // edited.
    loadButton->setFocusPolicy(Qt::NoFocus);
    zeroButton->setFocusPolicy(Qt::NoFocus);
    connect(loadButton, &QPushButton::clicked, this, &LossModelEditor::slot_loadModelFromAnotherRun);
    connect(zeroButton, &QPushButton::clicked, this, &LossModelEditor::slot_lossModelZero);

    // The buttons go below the fields: beside them the row outgrew a page
    // of 1280 px, and the page's right edge cut "Zero Loss Model".
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout;
    // Tight: the terms between the fields part them, and the row fits a
    // settings page of the 1024 px screen.
    layout->setSpacing(2);
    rows->addLayout(layout);
    layout->addWidget(new QLabel(tr("Loss") + QStringLiteral("(v)="), this));
    // The constant term stays in the list and on the clipboard but is not edited here.
    layout->addWidget(fields[0]);
    // Index 0 keeps its field although it is hidden, so loops over the fields and the list can use
    // the same index.
    fields[0]->setEnabled(false);
    fields[0]->hide();
    layout->addWidget(fields[1]);
    layout->addWidget(new QLabel(QStringLiteral("*v+"), this));
    layout->addWidget(fields[2]);
    layout->addWidget(new QLabel(QStringLiteral("*v²+"), this));
    layout->addWidget(fields[3]);
    layout->addWidget(new QLabel(QStringLiteral("*v³+"), this));
    layout->addWidget(fields[4]);
    auto* lastPower = new QLabel(QStringLiteral("*v<sup>4</sup>"), this);
    lastPower->setTextFormat(Qt::RichText);
    layout->addWidget(lastPower);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    rows->addLayout(buttons);
    buttons->addWidget(loadButton);
    buttons->addWidget(zeroButton);
    buttons->addStretch();
}

// Shows the list in the fields; coefficients the list lacks count as 0. A field whose value
// changes emits valueChanged, so this can also start the timer.
void LossModelEditor::reloadLossModel()
{
    for (int i = 0; i < kCoefficientCount; ++i)
        fields[i]->setValue(i < coefficients->size() ? coefficients->at(i) : 0.0);
}

void LossModelEditor::slot_modelEdited(double coefValue)
{
    // The list may be shorter than the model, even empty; it is filled with zeros so that the
    // index below exists.
    while (coefficients->size() < kCoefficientCount)
        coefficients->append(0.0);
    // sender() is null when the slot is called directly. The index is then -1 and no coefficient
    // is written.
    const int index = sender() ? sender()->property("coefId").toInt() : -1;
    if (index >= 0 && index < kCoefficientCount)
        (*coefficients)[index] = coefValue;
    changeTimer->start();
}

// Brings the list to the model's length, cutting extra entries and adding zeros. The negated
// comparison also catches NaN, which compares false with everything: -2, NaN, 3 becomes 0, 0, 3.
void LossModelEditor::normalizeCoefficients()
{
    coefficients->resize(kCoefficientCount, 0.0);
    for (double& coefficient : *coefficients) {
        if (!(coefficient >= 0))
            coefficient = 0.0;
    }
}

void LossModelEditor::slot_lossModelZero()
{
    for (double& coefficient : *coefficients)
        coefficient = 0.0;
    reloadLossModel();
    // Started here as well, because fields that already show 0 emit nothing.
    changeTimer->start();
}

// Writes four digits after the point, so 0.123456 is copied as 1.2346E-01 and the clipboard holds
// a rounded model.
void LossModelEditor::slot_copyToClipboard()
{
    QStringList parts;
    for (int i = 0; i < coefficients->size() && i < kCoefficientCount; ++i)
        parts.append(QString::number(coefficients->at(i), 'E', 4));
    QApplication::clipboard()->setText(parts.join(QLatin1Char(' ')), QClipboard::Clipboard);
}

void LossModelEditor::slot_pasteFromClipboard()
{
    const QStringList parts = QApplication::clipboard()->text(QClipboard::Clipboard).split(QLatin1Char(' '));
    QList<double> numbers;
    for (const QString& part : parts) {
        bool ok = false;
        // The C locale reads the decimal point that copying writes, whatever the system language.
        // A part that is not a number becomes 0 and keeps its place, so "1 x 3" gives 1, 0, 3 and
        // the later coefficients do not shift.
        const double number = QLocale::c().toDouble(part, &ok);
        numbers.append(ok ? number : 0.0);
    }
    numbers.resize(kCoefficientCount, 0.0);
    coefficients->resize(kCoefficientCount, 0.0);
    for (int i = 0; i < kCoefficientCount; ++i)
        (*coefficients)[i] = numbers.at(i);
    // A field cannot show a negative value; the list must not keep one either.
    normalizeCoefficients();
    reloadLossModel();
}

// Replaces the model with the one stored in a chosen run. The list is assigned only after every
// check has passed, so cancelling or an error leaves the current model as it was.
void LossModelEditor::slot_loadModelFromAnotherRun()
{
    const QString path = thePathSaver.getOpenFileName(Path::openRun, tr("Select run log file for Loss Model creation"));
    if (path.isEmpty())
        return;
    AbstractRunData* run = AbstractRunData::open(path);
    if (!run) {
        Tools::showError(tr("Can't open file ") + path);
        return;
    }
    // Any result other than 0 means the settings could not be loaded.
    if (run->loadDynoSettings() != 0) {
        Tools::showError(tr("Error loading loss model from file"));
        return;
    }
    const QList<double> stored = StoredNumbers::doublesOf(run->getSettingValue(kLossModelSettingId, 0, QVariant()));
    if (stored.isEmpty()) {
        Tools::showError(tr("No loss model present in selected run"));
        return;
    }
    *coefficients = stored;
    // The stored list is taken over as it is, so its length and signs are put right before the
    // fields show it.
    normalizeCoefficients();
    reloadLossModel();
    changeTimer->start();
}
