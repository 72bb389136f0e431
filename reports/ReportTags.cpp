/*
 * Turns the words of a template tag into text. A tag's command picks the run or project table, the
 * table gives the field's descriptor, and runValue() fetches the value from the run and leaves the
 * writing to formatValue(). The editors use the same command names to offer keys and compose tags.
 * formatValue() and runValue() return plain text, so a caller that builds HTML has to pass it
 * through escapeHtml().
 */
#include "ReportTags.h"

#include "MySettings.h"
#include "ProjectListModel.h"
#include "RunData.h"
#include "RunListModel.h"
#include "TableModelFieldDescriptor.h"
#include "lib/InputDialogs.h"
#include "lib/Tools.h"
#include "lib/Unit.h"
#include "lib/Units.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <limits>

QStringList ReportTags::splitWords(const QString& command)
{
    // White space splits only where an even number of quotes follows it, which means outside a
    // quoted part: a "b c" d gives the three words a, b c and d. A run of spaces is one separator,
    // and a leading space gives an empty first word.
    static const QRegularExpression split(QStringLiteral("\\s+(?=([^\"]*\"[^\"]*\")*[^\"]*$)"));
    QStringList words = command.split(split, Qt::KeepEmptyParts);
    for (QString& word : words)
        word.remove(QLatin1Char('"'));
    return words;
}

CustomSqlTableModel* ReportTags::tableFor(const QString& command)
{
    if (command == QLatin1String("run_info"))
        return theRunListModel;
    if (command == QLatin1String("project_info"))
        return theProjectListModel;
    // Callers have to check for null, as any other command ends here.
    return nullptr;
}

QString ReportTags::chooseInfoKey(QWidget* parent, const QString& command, const QStringList& keys)
{
    const bool run = command == QLatin1String("run_info");
    const char* const context = "ReportTags";
    return InputDialogs::chooseItem(
        parent, QCoreApplication::translate(context, run ? "Run property" : "Project property"),
        QCoreApplication::translate(context, run ? "Select run property" : "Select project property"), keys);
}

QString ReportTags::askNumberedInfoTag(QWidget* parent, const QString& command)
{
    int runNumber = 0;
    if (!InputDialogs::askInt(parent, QCoreApplication::translate("ReportTags", "Run number"),
                              QCoreApplication::translate("ReportTags", "Run number in table (starts from 0)"), 0, 0,
                              std::numeric_limits<int>::max(), &runNumber))
        return QString();
    const CustomSqlTableModel* table = tableFor(command);
    const QString key = chooseInfoKey(parent, command, table ? table->getKeysForTemplates() : QStringList());
    if (key.isEmpty())
        return QString();
    return QStringLiteral("${%1 %2 %3}").arg(command).arg(runNumber).arg(key);
}

QString ReportTags::formatValue(const TableModelFieldDescriptor* field, const QVariant& value,
                                const QString& unitOverride)
{
    // A field nobody filled in (a project without a factory power) says
    // nothing; as 0 it would be a figure on the customer's certificate.
    if (value.isNull() && field->dataType != SQLiteBool)
        return QString();
    switch (field->dataType) {
    // A null value gets here too, reads as false and is written as the outline flag.
    case SQLiteBool:
        return value.toBool() ? QStringLiteral("\u2691") : QStringLiteral("\u2690");
    case SQLiteEnum: {
        bool ok = false;
        // Being unsigned, the index needs no test for negatives: an integer -1 wraps to a huge
        // number and fails the size check. With three labels, 0 to 2 pass.
        const uint index = value.toUInt(&ok);
        if (!field->enumLabels || !ok || index >= static_cast<uint>(field->enumLabels->size()))
            return QStringLiteral("Unknown enumerator");
        return field->enumLabels->at(static_cast<int>(index));
    }
    case SQLiteTimestamp:
        return Tools::stringFromUnixTimestamp(static_cast<long>(value.toLongLong()));
    case SQLiteReal: {
        const Unit* unit = field->unit;
        // The override is looked up within the field's own quantity. If that gives null, or the
        // field has no unit, the bare number is written without a unit name.
        if (!unitOverride.isEmpty())
            unit = theUnits.getUnitByQuantityAndName(field->quantity, unitOverride);
        if (!unit)
            return Tools::stringFromDouble(value.toDouble(), field->decimals);
        return unit->getUnitValueStringWithNameSpaced(value.toDouble(), field->decimals);
    }
    default:
        return value.toString();
    }
}

QString ReportTags::runValue(RunData* run, const QString& command, int fieldId, const QString& unitOverride)
{
    CustomSqlTableModel* table = tableFor(command);
    const TableModelFieldDescriptor* field = table ? table->descriptor(fieldId) : nullptr;
    if (!field || !run)
        return QString();
    const bool runInfo = command == QLatin1String("run_info");
    const bool unknown = runInfo ? run->isRunInfoUnknown(fieldId) : run->isProjectInfoUnknown(fieldId);
    // An unknown boolean goes on, so that formatValue() can still write a flag for it.
    if (unknown && field->dataType != SQLiteBool)
        return QString();
    const QVariant value = runInfo ? run->getRunInfoValue(fieldId, QVariant())
                                   : run->getProjectInfoValue(fieldId, QVariant());
    return formatValue(field, value, unitOverride);
}

QString ReportTags::escapeHtml(const QString& text)
{
    QString escaped = text.toHtmlEscaped();
    // toHtmlEscaped() leaves the single quote alone, which would end an attribute written in
    // single quotes. Replacing it afterwards keeps the "&" of "&#39;" from being escaped again.
    escaped.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return escaped;
}

QString ReportTags::localPaths(const QString& text)
{
    QString local = text;
    // The searched text ends in a slash and absolutePath() does not, so one is added back: with
    // settings in /srv/x, "/home/pi/.zembo/logo.png" becomes "/srv/x/logo.png".
    local.replace(QStringLiteral("/home/pi/.zembo/"), theSettings.settingsDir.absolutePath() + QLatin1Char('/'));
    return local;
}
