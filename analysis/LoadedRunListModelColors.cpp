// Colours and line styles of the row positions of the loaded-run list.
#include "LoadedRunListModel.h"

#include "DialogAnswerer.h"
#include "MySettings.h"

#include <QColorDialog>
#include <QInputDialog>

#include <algorithm>

namespace {

// The row number is part of the key, one entry per row position. loadColorSetup counts up from row
// 0 until a key is missing, so the stored rows must have no gap.
QString colorKey(int row)
{
    return QStringLiteral("AnalyzeColorSetup/row%1").arg(row);
}

QString styleKey(int row)
{
    return QStringLiteral("AnalyzeLineStyleSetup/row%1").arg(row);
}

// An axis column and the peak column paired with it share a hue, so LeftInnerAxis and
// PeakEngineTorque both start from 240. Columns that draw no curve give -1, which defaultColor
// tests for.
int hueOfColumn(int column)
{
    switch (column) {
    case LoadedRunListField::LeftInnerAxis:
    case LoadedRunListField::PeakEngineTorque: return 240;
    case LoadedRunListField::LeftOuterAxis:
    case LoadedRunListField::PeakWheelPower: return 60;
    case LoadedRunListField::RightInnerAxis:
    case LoadedRunListField::PeakEnginePower: return 0;
    case LoadedRunListField::RightOuterAxis:
    case LoadedRunListField::PeakLossPower: return 120;
    default: return -1;
    }
}

struct Shade {
    int hueShift;
    int saturation;
    int value;
};

// Row 0 keeps the columns' own colours; the others move the hue a little
// (never as far as the next column's hue, 60 degrees away) and change
// saturation and brightness, so that neither two runs nor two curves of one
// run share a colour.
constexpr Shade rowShades[LoadedRunListModel::kRowShades] = {
    {0, 255, 120}, {20, 255, 230}, {-25, 140, 210}, {12, 255, 75}, {-12, 255, 170}, {30, 180, 150},
};

// This is a range test on the enum order: a field placed between LeftInnerAxis and
// PeakEngineTorque counts as a curve column.
bool isCurveColumn(int column)
{
    return column >= LoadedRunListField::LeftInnerAxis && column <= LoadedRunListField::PeakEngineTorque;
}

// A colour dialog through the answerer: the chosen colour, invalid when cancelled.
QColor askColor(const QColor& initial)
{
    QColorDialog dialog(initial);
    dialog.setWindowTitle(QString());
    if (DialogAnswerer::exec(&dialog) != QDialog::Accepted)
        return QColor();
    // If the dialog was accepted without a selected colour, its current colour is taken, so that
    // the caller doesn't mistake acceptance for a cancel.
    return dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
}

} // namespace

// Combines the column's hue with the row's shade. Row 1 of LeftInnerAxis gets hue 240 + 20 = 260,
// and row 2 of RightInnerAxis gets 0 - 25 + 360 = 335. Columns without a curve are white.
QColor LoadedRunListModel::defaultColor(int row, int column)
{
    const int hue = hueOfColumn(column);
    if (hue < 0)
        return QColor(Qt::white);
    // The shades repeat after kRowShades rows. A negative row is raised to 0 first, because %
    // would keep its sign and index before the array.
    const Shade& shade = rowShades[std::max(row, 0) % kRowShades];
    // Adding 360 before the modulo keeps the hue from going negative, which fromHsv does not
    // accept here.
    return QColor::fromHsv((hue + shade.hueShift + 360) % 360, shade.saturation, shade.value, 255);
}

QColor LoadedRunListModel::getColor(int row, LoadedRunListField column) const
{
    // An unset cell holds an invalid QColor and is resolved on reading, as is a row the table
    // doesn't reach yet. Callers therefore get a usable colour without growing the table.
    if (row >= 0 && row < colorTable.size() && column >= 0 && column < LoadedRunListFieldCount &&
        colorTable.at(row).at(column).isValid())
        return colorTable.at(row).at(column);
    return defaultColor(row, column);
}

Qt::PenStyle LoadedRunListModel::getLineStyle(int row, LoadedRunListField column) const
{
    if (row < 0 || row >= lineStyleTable.size() || column < 0 || column >= LoadedRunListFieldCount)
        return Qt::SolidLine;
    const int style = lineStyleTable.at(row).at(column);
    // The range 1 to 5 spans Qt::SolidLine to Qt::DashDotDotLine. The 0 of an unset cell, and any
    // other number read from the settings, is drawn solid.
    return style >= 1 && style <= 5 ? Qt::PenStyle(style) : Qt::SolidLine;
}

void LoadedRunListModel::setColor(int row, LoadedRunListField column, const QColor& colour)
{
    if (row < 0 || column < 0 || column >= LoadedRunListFieldCount)
        return;
    // The table must reach this row before the cell is written; indexing past the end of a QList
    // is not allowed.
    expandColorTable(row);
    // An invalid colour is stored as well and puts the cell back to its default, since getColor
    // passes over it.
    colorTable[row][column] = colour;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::BackgroundRole, Qt::ForegroundRole});
    saveColorSetup(row);
}

void LoadedRunListModel::setLineStyle(int row, LoadedRunListField column, Qt::PenStyle style)
{
    if (row < 0 || column < 0 || column >= LoadedRunListFieldCount)
        return;
    expandLineStyleTable(row);
    // Stored as a plain int, so Qt::NoPen becomes 0, the same as an unset cell, and getLineStyle
    // reads it back as solid.
    lineStyleTable[row][column] = int(style);
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::BackgroundRole, Qt::ForegroundRole});
    saveLineStyleSetup(row);
}

// A new row position starts with nothing set, so its run is drawn in the
// row's own default colours and solid: a copy of the row above drew every run
// alike, and one colour or style set on a row came back on every later run.
void LoadedRunListModel::expandColorTable(int row)
{
    // Each added row is saved at once, because the loader stops at the first missing key. With two
    // rows in the table, a call for row 4 appends and saves rows 2, 3 and 4. The append comes
    // first, since saveColorSetup ignores a row outside the table.
    while (row >= colorTable.size()) {
        colorTable.append(QList<QColor>(LoadedRunListFieldCount));
        saveColorSetup(int(colorTable.size()) - 1);
    }
}

void LoadedRunListModel::expandLineStyleTable(int row)
{
    while (row >= lineStyleTable.size()) {
        lineStyleTable.append(QList<int>(LoadedRunListFieldCount, 0));
        saveLineStyleSetup(int(lineStyleTable.size()) - 1);
    }
}

void LoadedRunListModel::loadColorSetup()
{
    colorTable.clear();
    // Reading ends at the first row without a key. No dataChanged is emitted here, so a view
    // already on screen is not told of the new colours.
    for (int row = 0; theSettings.contains(colorKey(row)); ++row) {
        const QStringList names = theSettings.value(colorKey(row)).toStringList();
        QList<QColor> colours(LoadedRunListFieldCount);
        // A shorter stored list leaves the remaining columns unset, and surplus entries are
        // ignored. This keeps settings readable when their column count differs from
        // LoadedRunListFieldCount.
        for (int c = 0; c < qMin(int(names.size()), LoadedRunListFieldCount); ++c) {
            const QColor colour = QColor::fromString(names.at(c));
            // The "#xxxxxx" written for an unset cell does not parse as a colour, so the cell
            // stays unset and follows its default again.
            if (colour.isValid())
                colours[c] = colour;
        }
        colorTable.append(colours);
    }
}

void LoadedRunListModel::loadLineStyleSetup()
{
    lineStyleTable.clear();
    for (int row = 0; theSettings.contains(styleKey(row)); ++row) {
        const QStringList values = theSettings.value(styleKey(row)).toStringList();
        QList<int> styles(LoadedRunListFieldCount, 0);
        for (int c = 0; c < qMin(int(values.size()), LoadedRunListFieldCount); ++c) {
            bool ok = false;
            const int style = values.at(c).toInt(&ok);
            // Text that is not a number counts as unset. A number outside the pen styles is kept
            // as it is and only filtered by getLineStyle.
            styles[c] = ok ? style : 0;
        }
        lineStyleTable.append(styles);
    }
}

void LoadedRunListModel::saveColorSetup(int row)
{
    if (row < 0 || row >= colorTable.size())
        return;
    // One entry is written per column, unset ones included, because the loader matches entries to
    // columns by position. name() gives #rrggbb, so an alpha value is not stored.
    QStringList names;
    for (const QColor& colour : colorTable.at(row))
        names.append(colour.isValid() ? colour.name() : QStringLiteral("#xxxxxx"));
    theSettings.setValue(colorKey(row), names);
}

void LoadedRunListModel::saveLineStyleSetup(int row)
{
    if (row < 0 || row >= lineStyleTable.size())
        return;
    QStringList values;
    for (int style : lineStyleTable.at(row))
        values.append(QString::number(style));
    theSettings.setValue(styleKey(row), values);
}

void LoadedRunListModel::action_setColor(const QList<QModelIndex>& cells)
{
    QColor chosen;
    for (const QModelIndex& cell : cells) {
        const LoadedRunListField column = LoadedRunListField(cell.column());
        const QColor current = getColor(cell.row(), column);
        // The dialog opens once, at the first cell, and starts from that cell's colour. Its answer
        // is reused for the remaining cells, so a cancel returns before anything has changed.
        if (!chosen.isValid()) {
            chosen = askColor(current);
            if (!chosen.isValid())
                return;
        }
        if (chosen != current)
            setColor(cell.row(), column, chosen);
    }
}

void LoadedRunListModel::action_setColorForColumn(int column)
{
    // The column of the first row stands for the column.
    const QColor colour = askColor(getColor(0, LoadedRunListField(column)));
    if (!colour.isValid())
        return;
    // Positions beyond the loaded runs are included: with 3 runs and 5 table rows, all 5 are set,
    // so a run loaded later at position 4 takes the colour too.
    const int rows = qMax(int(runList.size()), int(colorTable.size()));
    for (int row = 0; row < rows; ++row)
        setColor(row, LoadedRunListField(column), colour);
}

void LoadedRunListModel::action_setColorForRow(int row, int column)
{
    // A click on a column without a curve has no meaningful colour to start from, so the dialog
    // then opens with the row's PeakEnginePower colour.
    const int shown = isCurveColumn(column) ? column : int(LoadedRunListField::PeakEnginePower);
    const QColor colour = askColor(getColor(row, LoadedRunListField(shown)));
    if (!colour.isValid())
        return;
    for (int c = 0; c < LoadedRunListFieldCount; ++c)
        setColor(row, LoadedRunListField(c), colour);
}

void LoadedRunListModel::action_setStyle(const QList<QModelIndex>& cells)
{
    // The dialog starts from the first cell's style, and first() must not be called on an empty
    // list.
    if (cells.isEmpty())
        return;
    bool ok = false;
    const Qt::PenStyle style =
        lineStyleDialog(getLineStyle(cells.first().row(), LoadedRunListField(cells.first().column())), &ok);
    if (!ok)
        return;
    for (const QModelIndex& cell : cells)
        setLineStyle(cell.row(), LoadedRunListField(cell.column()), style);
}

void LoadedRunListModel::action_setStyleForColumn(int column)
{
    bool ok = false;
    const Qt::PenStyle style = lineStyleDialog(Qt::SolidLine, &ok);
    if (!ok)
        return;
    const int rows = qMax(int(runList.size()), int(lineStyleTable.size()));
    for (int row = 0; row < rows; ++row)
        setLineStyle(row, LoadedRunListField(column), style);
}

void LoadedRunListModel::action_setStyleForRow(int row)
{
    bool ok = false;
    const Qt::PenStyle style = lineStyleDialog(Qt::SolidLine, &ok);
    if (!ok)
        return;
    for (int c = 0; c < LoadedRunListFieldCount; ++c)
        setLineStyle(row, LoadedRunListField(c), style);
}

// The position in the item list plus one is the Qt::PenStyle value: Solid 1, Dash 2, Dot 3.
// Reordering the items or inserting one changes the styles returned. Callers must check ok,
// because a style comes back after a cancel too.
Qt::PenStyle LoadedRunListModel::lineStyleDialog(Qt::PenStyle current, bool* ok)
{
    const QStringList items = {tr("Solid"), tr("Dash"), tr("Dot")};
    QInputDialog dialog(parentWidget);
    dialog.setWindowTitle(tr("Line style"));
    dialog.setLabelText(tr("Select line style"));
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    // Styles 4 and 5 have no item in the list, so for them the preselection is left alone.
    if (current >= 1 && current <= 3)
        dialog.setTextValue(items.at(int(current) - 1));
    const bool accepted = DialogAnswerer::exec(&dialog) == QDialog::Accepted;
    if (ok)
        *ok = accepted;
    const int found = items.indexOf(dialog.textValue());
    return found < 0 ? Qt::NoPen : Qt::PenStyle(found + 1);
}
