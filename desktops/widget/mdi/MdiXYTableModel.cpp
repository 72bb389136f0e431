/*
 * Holds the cells of an X-Y table as a flat list of means and serves them to a Qt view as text,
 * colours and headers. A side binds the channel setups, calls shapeCells() to size the list from
 * their bins, fills in the means and then calls setColorRange(), on which the cell backgrounds
 * depend. Shown rows pass through dataRow() before they reach a mean or a bin, so inverting the Y
 * axis never reorders the stored data. The menu code changes the setups or invertY and hands the
 * rest to the side's virtual methods.
 */
#include "MdiXYTableModel.h"

#include "AbstractMdiWidget.h"
#include "ChannelSetup.h"
#include "ColorScaleEditor.h"
#include "ColorScaleGradient.h"
#include "MyMenu.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QDialog>
#include <QDomDocument>
#include <QDomElement>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>

#include <limits>

namespace {

// NaN is unequal even to itself, so an empty cell has to be found with isnan or isfinite, not with
// ==.
constexpr double kNoMean = std::numeric_limits<double>::quiet_NaN();
const char* const kAxisElements[3] = {"x", "y", "c"};

// A missing or malformed attribute gives 0, which for the three attributes read here means no
// filtering and no inversion.
int parseInt(const QDomElement* element, const QString& name)
{
    bool ok = false;
    const int value = element->attribute(name).toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

MdiXYTableModel::MdiXYTableModel(AbstractMdiWidget* owner)
    : QAbstractTableModel(owner)
    , colorLow(kNoMean)
    , colorHigh(kNoMean)
    , owner(owner)
{
    gradient = QCPColorGradient(QCPColorGradient::gpSpectrum);
    gradient.setColorInterpolation(QCPColorGradient::ciHSV);
    // The spin boxes are the only store of the two filter values: reading and writing the setup go
    // straight to them, so the dialog is built here even if it is never shown.
    configDialog = new QDialog(owner);
    configDialog->setWindowTitle(tr("Widget Configuration"));
    auto* form = new QFormLayout(configDialog);
    form->setLabelAlignment(Qt::AlignRight);
    centerFilter = new QSpinBox(configDialog);
    centerFilter->setRange(0, 95);
    centerFilter->setSuffix(QStringLiteral("%"));
    centerFilter->setValue(0);
    centerFilter->setToolTip(tr("Sample only if in center of the cell.\n0% - sample always\n95% - sample if 95% in "
                                "center of the cell"));
    form->addRow(tr("Center filter"), centerFilter);
    transientFilter = new QSpinBox(configDialog);
    transientFilter->setRange(0, 5000);
    transientFilter->setSuffix(QStringLiteral("ms"));
    transientFilter->setValue(0);
    transientFilter->setToolTip(tr("Sample if this time passed since cursor is in the cell"));
    form->addRow(tr("Transient filter"), transientFilter);
}

void MdiXYTableModel::setLabels(QLabel* column, QLabel* row, QLabel* value, QLabel* info)
{
    labels[XYMapAxis_columns] = column;
    labels[XYMapAxis_rows] = row;
    labels[XYMapAxis_value] = value;
    infoLabel = info;
}

bool MdiXYTableModel::usableBins(const QList<double>& bins)
{
    if (bins.isEmpty() || bins.size() > maxBinsPerAxis)
        return false;
    for (qsizetype i = 0; i < bins.size(); ++i) {
        // Equal neighbours fail as well: 1, 2, 2 is refused, because the last bin would have no
        // width. A single finite bin passes.
        if (!std::isfinite(bins.at(i)) || (i > 0 && !(bins.at(i) > bins.at(i - 1))))
            return false;
    }
    return true;
}

// ---- contents

int MdiXYTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // The model reports two rows while it has no cells; cellMean() then gives NaN for them, so
    // they appear without a value.
    return rowCountData > 0 ? rowCountData : 2;
}

int MdiXYTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return columnCountData > 0 ? columnCountData : 2;
}

double MdiXYTableModel::cellMean(int columnBin, int rowBin) const
{
    // With 4 columns, column 1 of row 2 is at 2 * 4 + 1 = 9. The column needs its own check, since
    // column 4 of row 0 would otherwise read index 4, the first cell of row 1. Too large a row is
    // caught by the list's size.
    const qsizetype i = qsizetype(rowBin) * columnCountData + columnBin;
    return columnBin >= 0 && rowBin >= 0 && columnBin < columnCountData && i < means.size() ? means.at(i) : kNoMean;
}

QColor MdiXYTableModel::background(double mean) const
{
    // A range of zero width or with a NaN end, as before the first setColorRange(), cannot place a
    // mean on the scale, so the cell stays white.
    if (!std::isfinite(mean) || !std::isfinite(colorLow) || !std::isfinite(colorHigh) || colorLow == colorHigh)
        return Qt::white;
    // Opaque, as the report prints it.
    return QColor::fromRgb(gradient.color(mean, QCPRange(colorLow, colorHigh), false));
}

QVariant MdiXYTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // The view counts rows from the top, the means by bin. With 3 rows and invertY, shown row 0
    // reads bin row 2.
    const double mean = cellMean(index.column(), dataRow(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (!setups[XYMapAxis_value])
            return QStringLiteral("??");
        if (std::isnan(mean))
            return QVariant();
        return setups[XYMapAxis_value]->getLabelString(mean);
    case Qt::BackgroundRole:
        return QBrush(background(mean));
    case Qt::ForegroundRole:
        // The text colour derives from the same background the view paints, so it follows the
        // colour scale.
        return QBrush(QColor(Tools::getContrastColor(background(mean), 0.6f)));
    default:
        return QVariant();
    }
}

QVariant MdiXYTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    const ChannelSetup* setup = setups[orientation == Qt::Horizontal ? XYMapAxis_columns : XYMapAxis_rows];
    const int bin = orientation == Qt::Horizontal ? section : dataRow(section);
    // The bins are read from the setup at each call, while the counts date from the last
    // shapeCells(), so a section can lie beyond the bins. The two placeholder sections can too.
    if (!setup || bin < 0 || bin >= setup->bins.size())
        return QStringLiteral("??");
    return setup->getLabelString(setup->bins.at(bin));
}

QString MdiXYTableModel::missingChannelMessages() const
{
    QString messages;
    if (!setups[XYMapAxis_columns])
        messages += tr("Select bottom channel\n");
    if (!setups[XYMapAxis_rows])
        messages += tr("Select left channel\n");
    if (!setups[XYMapAxis_value])
        messages += tr("Select color channel\n");
    return messages;
}

void MdiXYTableModel::showChannelNames()
{
    for (int axis = 0; axis < 3; ++axis) {
        if (labels[axis])
            labels[axis]->setText(setups[axis] ? setups[axis]->getNameWithUnit() : tr("Channel not selected"));
    }
}

QString MdiXYTableModel::shapeCells()
{
    // Column and row setups must both be set before this call, as they are used unchecked. The old
    // cells are dropped first, so unusable bins leave an empty table rather than means that belong
    // to other bins. No model signals are sent from here; announcing the new shape is left to the
    // caller.
    columnCountData = 0;
    rowCountData = 0;
    means.clear();
    const QList<double>& columns = setups[XYMapAxis_columns]->bins;
    const QList<double>& rows = setups[XYMapAxis_rows]->bins;
    const bool columnsOk = usableBins(columns);
    const bool rowsOk = usableBins(rows);
    QString messages;
    // An axis over the cap also fails usableBins(), so 1001 columns give this message and "Set up
    // x bins" together.
    if (columns.size() > maxBinsPerAxis || rows.size() > maxBinsPerAxis)
        messages += tr("At most %1 bins per axis\n").arg(maxBinsPerAxis);
    if (!columnsOk)
        messages += tr("Set up x bins\n");
    if (!rowsOk)
        messages += tr("Set up y bins\n");
    if (columnsOk && rowsOk) {
        columnCountData = qint32(columns.size());
        rowCountData = qint32(rows.size());
        // One factor is widened first so that the product is computed in 64 bits. At the cap this
        // is 1000 * 1000 cells, about 8 MB of doubles.
        means.fill(kNoMean, qsizetype(columnCountData) * rowCountData);
    }
    return messages;
}

void MdiXYTableModel::setColorRange(double lowestMean, double highestMean)
{
    const ChannelSetup* valueSetup = setups[XYMapAxis_value];
    // Without a value channel the former range and gradient stay as they are.
    if (!valueSetup)
        return;
    const auto [low, high] = valueSetup->getRangeFromDataRange(lowestMean, highestMean);
    colorLow = low;
    colorHigh = high;
    ColorScaleGradient::apply(&gradient, valueSetup, low, high);
}

// ---- setup XML

void MdiXYTableModel::readSetup(const QDomElement* element)
{
    // The spin box clamps what it is given, so a stored 120 becomes 95 and a negative number 0.
    centerFilter->setValue(parseInt(element, QStringLiteral("centerFilter")));
    transientFilter->setValue(parseInt(element, QStringLiteral("transientFilter")));
    invertY = parseInt(element, QStringLiteral("invertY")) != 0;
    for (int axis = 0; axis < 3; ++axis) {
        const QDomElement child = element->firstChildElement(QString::fromLatin1(kAxisElements[axis]));
        // An absent child leaves the axis's channel as it was, while a child without the attribute
        // passes an empty key on.
        if (!child.isNull())
            bindAxisKey(XYMapAxis(axis), child.attribute(QStringLiteral("channelKey")));
    }
}

void MdiXYTableModel::writeSetup(QDomElement* element) const
{
    element->setAttribute(QStringLiteral("centerFilter"), centerFilter->value());
    element->setAttribute(QStringLiteral("transientFilter"), transientFilter->value());
    element->setAttribute(QStringLiteral("invertY"), invertY ? 1 : 0);
    QDomDocument document = element->ownerDocument();
    for (int axis = 0; axis < 3; ++axis) {
        // The child is written even for an axis without a channel, so that reading it back resets
        // the axis instead of leaving it alone. Children are appended, so the element should not
        // hold them already.
        QDomElement child = document.createElement(QString::fromLatin1(kAxisElements[axis]));
        if (setups[axis])
            child.setAttribute(QStringLiteral("channelKey"), setups[axis]->key);
        element->appendChild(child);
    }
}

// ---- context menu

MdiXYTableModel::AxisEntries MdiXYTableModel::addAxisEntries(MyMenu* menu, QTableView* view,
                                                             const QPoint& globalPos)
{
    AxisEntries e;
    // In viewport coordinates the cells start at 0, 0 and the headers lie at negative positions:
    // (-5, 20) is over the row header, (20, -5) over the column header and (-5, -5) over the
    // corner.
    const QPoint p = view->viewport()->mapFromGlobal(globalPos);
    if (p.x() < 0 && p.y() < 0)
        return e;
    if (p.x() < 0) {
        e.axis = XYMapAxis_rows;
        e.prefix = QStringLiteral("← ");
    } else if (p.y() < 0) {
        e.axis = XYMapAxis_columns;
        e.prefix = QStringLiteral("↑ ");
    } else {
        e.axis = XYMapAxis_value;
        e.prefix = QStringLiteral("→ ");
    }
    // An axis without a channel gets only the entry to choose one, and its other actions stay
    // null.
    if (const ChannelSetup* setup = setups[e.axis]) {
        e.configureChannel = menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-desktop")),
                                             e.prefix + tr("Configure channel: ") + setup->getNameWithUnit());
        if (e.axis == XYMapAxis_value)
            e.colorScale = menu->addAction(QIcon::fromTheme(QStringLiteral("applications-graphics")),
                                           e.prefix + tr("Edit color scale"));
        else
            e.bins = menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-system")), e.prefix + tr("Setup bins"));
        if (e.axis == XYMapAxis_rows)
            e.invert = menu->addAction(QIcon::fromTheme(QStringLiteral("object-flip-vertical")), tr("Invert Y axis"));
    }
    e.choose = menu->addAction(QIcon::fromTheme(QStringLiteral("list-add")), e.prefix + tr("Choose channel"));
    return e;
}

bool MdiXYTableModel::runAxisEntry(QAction* chosen, const AxisEntries& e)
{
    // A dismissed menu gives a null action. It must be turned away here, or it would equal the
    // first entry that was not added and run that one.
    if (!chosen || e.axis < 0)
        return false;
    if (chosen == e.configureChannel) {
        configureChannel(XYMapAxis(e.axis));
    } else if (chosen == e.colorScale) {
        // The editor runs itself.
        ColorScaleEditor editor(owner, setups[e.axis]);
    } else if (chosen == e.bins) {
        // The bins live in the channel setup, which this widget's XML names only by key, so no
        // save of the widget is requested. invertY below is part of that XML and does request one.
        setups[e.axis]->editBins();
        rebuild();
    } else if (chosen == e.invert) {
        invertY = !invertY;
        rebuild();
        requestSave();
    } else if (chosen == e.choose) {
        chooseChannel(XYMapAxis(e.axis));
    } else {
        return false;
    }
    return true;
}

void MdiXYTableModel::runConfigDialog(const QPoint& globalPos)
{
    configDialog->move(globalPos);
    DialogAnswerer::exec(configDialog);
}
