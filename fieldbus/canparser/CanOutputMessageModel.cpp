/*
 * Keeps the list of CAN output messages behind a table and turns it into setup XML and DBC text.
 * XML from the file or an import goes through loadFromString, which builds messages and appends
 * them with addOutput; setupToString walks the list the other way for saving and export. The list
 * owns its messages, and both places that delete one neutralize its trigger first. action_remove
 * restarts saveTimer, whose timeout writes the whole list. dbcText locks one message at a time
 * while it reads the signals.
 */
#include "CanOutputMessageModel.h"

#include "Argument.h"
#include "CanOutputChannel.h"
#include "CanOutputMessage.h"
#include "CanWord.h"
#include "ChannelSetup.h"
#include "MySettings.h"
#include "PathSaver.h"
#include "RunChannel.h"
#include "Trigger.h"
#include "lib/Tools.h"
#include "lib/Unit.h"
#include "lib/SafeFileWriter.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QSet>
#include <QTimer>

#include <algorithm>

CanOutputMessageModel* theCanOutputMessageModel = nullptr;

namespace {

// The constructor passes the same name to the base class as a literal of its own, so a change here
// does not reach the file that is loaded and saved.
const QString kFileName = QStringLiteral("canOutputs.xml");

// Six decimals as DBC files usually carry them, unless that text does not
// read back as the same number (1e-7 would print as 0.000000): then the
// shortest text that does.
QString dbcNumber(double value)
{
    const QString fixed = QString::asprintf("%f", value);
    if (fixed.toDouble() == value)
        return fixed;
    // 1/3 takes this way: "0.333333" reads back as another double, so all the digits needed to
    // restore it are written.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Replaces each character that is not a letter or digit by an underscore, so the length stays the
// same: "Oil temp." becomes "Oil_temp_". Letters outside ASCII are kept. Different keys can end up
// equal; dbcText resolves that.
QString dbcSafeName(const QString& key)
{
    QString name = key;
    for (QChar& c : name) {
        const bool ascii = c.unicode() < 128;
        const bool keep = ascii ? (c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                                   || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
                                : c.isLetterOrNumber();
        if (!keep)
            c = QLatin1Char('_');
    }
    return name;
}

// Pads to three digits, the width of an 11-bit identifier: 0x1F gives "01F". Longer identifiers
// keep all their digits.
QString hexId(quint32 id)
{
    return QString::number(id, 16).toUpper().rightJustified(3, QLatin1Char('0'));
}

} // namespace

// tableActions() runs before the body, while saveTimer is still null, so it must not use the timer
// directly.
CanOutputMessageModel::CanOutputMessageModel(QObject* parent)
    : UserListModel(QStringLiteral("canOutputs.xml"), QStringLiteral("CAN outputs"), parent)
    , tableKeysAndMenu(tableActions())
{
    saveTimer = new QTimer(this);
    // Each start() begins the 500 ms anew, so a burst of changes ends in one write of the file.
    saveTimer->setSingleShot(true);
    saveTimer->setInterval(500);
    connect(saveTimer, &QTimer::timeout, this, &CanOutputMessageModel::slot_saveToFile);
}

CanOutputMessageModel::~CanOutputMessageModel()
{
    for (CanOutputMessage* message : std::as_const(messages)) {
        // The trigger has to be silenced while the message still exists; deleted first, the
        // message could still be the target of a shot.
        message->neutralizeTrigger();
        delete message;
    }
    messages.clear();
}

int CanOutputMessageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(messages.size());
}

int CanOutputMessageModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

QVariant CanOutputMessageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= messages.size())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const CanOutputMessage* m = messages.at(index.row());
    switch (index.column()) {
    case 0:
        // channelId counts from 0, the table from 1.
        return m->channelId + 1;
    case 1:
        return QStringLiteral("0x") + hexId(m->canId);
    case 2:
        return m->trigger ? m->trigger->getDescription() : QString();
    case 3:
        return m->endianness == Endianness_little ? QStringLiteral("LE") : QStringLiteral("BE");
    case 4: {
        QString text;
        // Most significant byte first, whatever the message's endianness: 0x0102 shows as six "00"
        // groups, then "01 02".
        for (int shift = 56; shift >= 0; shift -= 8)
            text += QString::asprintf("%02X ", unsigned((m->initialData >> shift) & 0xFF));
        return text;
    }
    case 5:
        return m->comment;
    default:
        return QVariant();
    }
}

QVariant CanOutputMessageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    // The order must match the cases of data(); columnTotal sizes this array and bounds the
    // section.
    static const char* const titles[columnTotal] = {"Ch.", "ID", "Trigger", "Endianness", "Initial value", "Comment"};
    if (section < 0 || section >= columnTotal)
        return QVariant();
    return tr(titles[section]);
}

// Deletes the messages as well as their rows. It neither saves nor updates the preview;
// action_remove does that once for a whole selection.
bool CanOutputMessageModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (row < 0 || count < 1 || row + count > messages.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        // The index stays at row because the list closes up after each take: row 2 with count 3
        // removes the former rows 2, 3 and 4.
        CanOutputMessage* message = messages.takeAt(row);
        message->neutralizeTrigger();
        delete message;
    }
    endRemoveRows();
    return true;
}

void CanOutputMessageModel::action_remove(QList<int> rows)
{
    if (rows.isEmpty())
        return;
    // Highest row first, so that a removal does not shift the rows still to come: {1, 3, 3}
    // becomes 3, 1. Dropping duplicates keeps a second 3 from deleting the message that moved up
    // into its place.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : std::as_const(rows))
        removeRows(row, 1);
    saveTimer->start();
    emit signal_updatePreview();
}

// Takes ownership of the message. Saving is left to the caller, so loading the file through here
// does not schedule a write of it.
void CanOutputMessageModel::addOutput(CanOutputMessage* message)
{
    const int row = int(messages.size());
    beginInsertRows(QModelIndex(), row, row);
    messages.append(message);
    endInsertRows();
}

// ---------------------------------------------------------------- files

UserListModel::FileTexts CanOutputMessageModel::fileTexts() const
{
    return {tr("The CAN outputs file %1 could not be read (%2).\nIt was kept as %3; no CAN output messages were "
               "loaded."),
            tr("The CAN outputs file %1 could not be read (%2).\nNo CAN output messages were loaded; changes will "
               "not be saved until the file is repaired or removed.")};
}

void CanOutputMessageModel::loadFromFile()
{
    QString text;
    if (readFile(&text, QStringLiteral("canOutputs")))
        loadFromString(text);
}

// Adds to the messages already listed instead of replacing them. Text that is not well-formed XML,
// or that has another root element, changes nothing.
void CanOutputMessageModel::loadFromString(const QString& xml)
{
    QDomDocument document;
    if (!document.setContent(xml))
        return;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("canOutputs"))
        return;
    for (QDomElement element = root.firstChildElement(QStringLiteral("canOutput")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("canOutput"))) {
        auto* message = new CanOutputMessage();
        // Parsed before it is added, so the table does not get a row for a message that is still
        // empty.
        message->parseDomElement(&element);
        addOutput(message);
    }
}

QString CanOutputMessageModel::setupToString(const QList<int>& rows) const
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("canOutputs"));
    document.appendChild(root);
    QList<int> order = rows;
    // No rows means the whole list here. A caller with an empty selection that wants no messages
    // has to pass an invalid row, as action_export does.
    if (order.isEmpty()) {
        for (int row = 0; row < messages.size(); ++row)
            order.append(row);
    }
    for (int row : std::as_const(order)) {
        // Rows outside the list are skipped without an error; the others are written in the order
        // given.
        if (row < 0 || row >= messages.size())
            continue;
        QDomElement element = document.createElement(QStringLiteral("canOutput"));
        messages.at(row)->writeSetupToDomElement(&element);
        root.appendChild(element);
    }
    return document.toString(1);
}

void CanOutputMessageModel::slot_saveToFile()
{
    writeFile(setupToString());
}

void CanOutputMessageModel::action_import()
{
    for (const QString& text : importTexts(tr("Import CAN outputs configuration files")))
        loadFromString(text);
}

bool CanOutputMessageModel::exportDbcToFile(const QList<int>& rows, const QString& path) const
{
    return SafeFileWriter::write(path, dbcText(rows).toUtf8());
}

void CanOutputMessageModel::action_export(const QList<int>& rows)
{
    exportText(Path::saveXml, tr("Export CAN message setup"), kFileName,
               setupToString(rows.isEmpty() ? QList<int> {-1} : rows));
}

void CanOutputMessageModel::action_exportDBC(const QList<int>& rows)
{
    exportText(Path::saveDbc, tr("Export CAN message setup in DBC format"), QStringLiteral("canOutputs.dbc"),
               dbcText(rows));
}

// Unlike setupToString, an empty row list means no messages here: the text then has just the
// header sections.
QString CanOutputMessageModel::dbcText(const QList<int>& rows) const
{
    static const char* const keywords[] = {
        "NS_DESC_",      "CM_",           "BA_DEF_",        "BA_",          "VAL_",         "CAT_DEF_",
        "CAT_",          "FILTER",        "BA_DEF_DEF_",    "EV_DATA_",     "ENVVAR_DATA_", "SGTYPE_",
        "SGTYPE_VAL_",   "BA_DEF_SGTYPE_", "BA_SGTYPE_",    "SIG_TYPE_REF_", "VAL_TABLE_",  "SIG_GROUP_",
        "SIG_VALTYPE_",  "SIGTYPE_VALTYPE_", "BO_TX_BU_",   "BA_DEF_REL_",  "BA_REL_",      "BA_DEF_DEF_REL_",
        "BU_SG_REL_",    "BU_EV_REL_",    "BU_BO_REL_",     "SG_MUL_VAL_"};
    QString text = QStringLiteral("VERSION \"\"\n\n\nNS_ :\n");
    for (const char* keyword : keywords)
        text += QLatin1Char('\t') + QLatin1String(keyword) + QLatin1Char('\n');
    text += QStringLiteral("\nBS_:\n\nBU_:\n\n\n");
    // Shared by all exported messages, so a signal name is unique in the whole text and not just
    // within its message.
    QSet<QString> usedNames;
    for (int row : rows) {
        if (row < 0 || row >= messages.size())
            continue;
        const CanOutputMessage* m = messages.at(row);
        // Held until the end of this row's pass, so that identifier, byte order and signals come
        // from one state of the message and not from half an edit.
        QMutexLocker lock(&m->mutex);
        const quint32 id = m->canId & 0x1FFFFFFFu;
        // An identifier that does not fit 11 bits is an extended frame; DBC
        // readers need the flag (bit 31) to take it as one.
        const quint32 dbcId = id > 0x7FFu ? (id | 0x80000000u) : id;
        // The underscore is needed because a DBC name may not begin with a digit: 0x123 gives
        // "_123".
        const QString messageName = QLatin1Char('_') + hexId(m->canId);
        usedNames.insert(messageName);
        text += QStringLiteral("BO_ %1 %2: 8 Vector__XXX\n").arg(dbcId).arg(messageName);
        for (const CanOutputChannel* channel : m->channels) {
            // A signal without a source channel has no key to be named after and is left out.
            const RunChannel* source = channel->argument ? channel->argument->getChannel() : nullptr;
            if (!source || !source->setup)
                continue;
            // The factor below divides by the multiplier; 0 would give an infinite or NaN factor
            // in the text.
            if (channel->multiplier == 0.0) {
                qDebug().noquote() << "DBC export: signal" << source->setup->key << "of message" << messageName
                                   << "left out: its multiplier is 0";
                continue;
            }
            QString name = dbcSafeName(source->setup->key);
            // Keys "a b" and "a_b" both turn into "a_b"; the second one is written as "a_b_".
            while (usedNames.contains(name))
                name += QLatin1Char('_');
            usedNames.insert(name);
            // Little endian uses the word position as it is, while DBC names the top bit of a
            // big-endian field: 16 bits from word bit 48 become start bit 7.
            const int start = m->endianness == Endianness_little
                                  ? channel->startBit()
                                  : CanWord::wordStartToMotorola(channel->startBit(), channel->bitCount);
            // The frame carries the value in the signal's output unit (a DBC
            // reader's physical value), whatever unit the channel is shown in.
            const Unit* outputUnit = channel->outputUnit ? channel->outputUnit : source->setup->unit;
            const QString unit = outputUnit ? outputUnit->name : QString();
            // In DBC, physical = raw * factor + offset, so this states the inverse of raw = (value
            // + offset) * multiplier / divider. Multiplier 10, divider 1 and offset 40 give
            // (0.1,-40): raw 650 reads as 25. After the @, 1 is little endian and 0 big endian;
            // [0|0] gives no range.
            text += QStringLiteral("\tSG_ %1 : %2|%3@%4%5 (%6,%7) [0|0] \"%8\" Vector__XXX\n")
                        .arg(name)
                        .arg(start)
                        .arg(channel->bitCount)
                        .arg(m->endianness == Endianness_little ? 1 : 0)
                        .arg(channel->isSigned == Signedness_signed ? QLatin1Char('-') : QLatin1Char('+'))
                        .arg(dbcNumber(channel->divider / channel->multiplier))
                        .arg(dbcNumber(-channel->offset + 0.0))
                        .arg(unit);
        }
        text += QLatin1Char('\n');
    }
    text += QLatin1Char('\n');
    return text;
}
