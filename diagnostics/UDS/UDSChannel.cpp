/*
 * Turns the hex text of a reply into a channel value: newByteData decodes it into `bytes`,
 * evaluate runs the equation over them, and the result is converted to SI, stored and passed to a
 * vehicle parameter of the same quantity. The parser holds the addresses of `bytes` and
 * `pidVariables`, so an evaluation sees whatever was last written there. Status and header
 * reported by the OBD thread come in through signals, the status applied at once in the emitting
 * thread, the header later in the channel's own thread under the model's mutex. The set-up is
 * copied, saved and loaded here too, and the equation is checked again after a copy or a load.
 */
#include "UDSChannel.h"

#include "ChannelSetup.h"
#include "Channels.h"
#include "ObdOptions.h"
#include "ObdPidValues.h"
#include "ObdThread.h"
#include "UDSChannelModel.h"
#include "VehicleParamId.h"
#include "lib/Tools.h"
#include "lib/Unit.h"
#include "lib/Units.h"

#include <QDebug>
#include <QDomElement>
#include <QTimer>

#include <muParser.h>

#include <cmath>
#include <limits>

std::atomic<double> theObdPid4F[4] = {0.0, 0.0, 0.0, 0.0};
std::atomic<double> theObdPid50[4] = {0.0, 0.0, 0.0, 0.0};

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so those cases are
// settled before the cast.
qint32 saturate(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return 2147483647;
    if (x <= -2147483648.0)
        return std::numeric_limits<qint32>::min();
    return qint32(x); // truncates toward zero
}

// Reads the low bits as two's complement: S8(255) gives -1 and S8(128) gives -128. For a two-byte
// value, S16(A*256+B) with FF 9C is S16(65436), which gives -100.
double signed8(double x) { return double(qint8(quint8(quint32(saturate(x)) & 0xFFu))); }
double signed16(double x) { return double(qint16(quint16(quint32(saturate(x)) & 0xFFFFu))); }
double signed32(double x) { return double(saturate(x)); }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte at characters pos, pos+1; -1 when they are not hex.
int hexByte(const QByteArray& data, int pos)
{
    // Both positions must lie inside the data; newByteData checks the size before it calls.
    const int hi = hexDigit(data[pos]);
    const int lo = hexDigit(data[pos + 1]);
    return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
}

} // namespace

UDSChannel::UDSChannel()
    : RunChannel(ChannelSetup::FlagUdsChannel, QString(), 0, QString(), Quantity::None)
    , parser(std::make_unique<mu::Parser>())
{
    // A byte that has not been received is NaN, so an equation that uses it yields NaN instead of
    // a plausible number.
    for (double& b : bytes)
        b = kNaN;
    udsSetup.inputUnit = theUnits.unitless;
    available = false;
    init();
}

UDSChannel::UDSChannel(UDSChannel* other)
    : UDSChannel()
{
    set(other);
}

UDSChannel::~UDSChannel() = default;

void UDSChannel::init()
{
    static const char* const letters[20] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
                                            "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T"};
    // muParser keeps the pointer, not the value: the arrays must stay in place for as long as the
    // parser is used.
    for (int i = 0; i < 20; ++i)
        parser->DefineVar(letters[i], &bytes[i]);
    parser->DefineFun("S8", signed8, true);
    parser->DefineFun("S16", signed16, true);
    parser->DefineFun("S32", signed32, true);
    static const char* const pidNames[8] = {"_PID_4F_A", "_PID_4F_B", "_PID_4F_C", "_PID_4F_D",
                                            "_PID_50_A", "_PID_50_B", "_PID_50_C", "_PID_50_D"};
    for (int i = 0; i < 8; ++i)
        parser->DefineVar(pidNames[i], &pidVariables[i]);
    // Direct: the new status is in force when setStatusFromObdThread returns. The header below is
    // queued instead, because its slot may have to wait for the model's mutex and retry from the
    // event loop.
    connect(this, &UDSChannel::signal_newStatusFromObdThread, this, &UDSChannel::slot_setStatus,
            Qt::DirectConnection);
    connect(this, &UDSChannel::signal_newHeaderFromObdThread, this, &UDSChannel::slot_setHeader,
            Qt::QueuedConnection);
}

// Returns true when the copied equation is rejected, as updateAndCheckEquation does. The automatic
// header is not among the fields copied.
bool UDSChannel::set(UDSChannel* other)
{
    udsSetup.header = other->udsSetup.header;
    udsSetup.command = other->udsSetup.command;
    udsSetup.prefixCommands = other->udsSetup.prefixCommands;
    udsSetup.suffixCommands = other->udsSetup.suffixCommands;
    udsSetup.equation = other->udsSetup.equation;
    udsSetup.inputUnit = other->udsSetup.inputUnit;
    udsSetup.priorityGroup = other->udsSetup.priorityGroup;
    udsSetup.vehicleParamId = other->udsSetup.vehicleParamId;
    udsSetup.supportBit = other->udsSetup.supportBit;
    *setup = *other->setup;
    return updateAndCheckEquation(false);
}

QString UDSChannel::getChildName() const
{
    // Drops the four characters of the "UDS_" prefix that setChildName puts in front, so
    // "UDS_Boost" gives "Boost".
    return setup->key.mid(4);
}

void UDSChannel::setChildName(const QString& name)
{
    setup->key = QStringLiteral("UDS_") + name;
    emit setup->signal_keyChanged();
}

// False means that muParser threw. An equation over a missing byte can still succeed with NaN, and
// newByteData treats the two cases differently.
bool UDSChannel::evaluate(double& result)
{
    // The parser reads plain doubles, so the shared atomics are copied into this channel's own
    // variables first. Each is loaded separately; the eight values are not one consistent
    // snapshot.
    for (int i = 0; i < 4; ++i) {
        pidVariables[i] = theObdPid4F[i].load(std::memory_order_relaxed);
        pidVariables[4 + i] = theObdPid50[i].load(std::memory_order_relaxed);
    }
    try {
        result = parser->Eval();
        return true;
    } catch (mu::Parser::exception_type&) {
        result = kNaN;
        return false;
    }
}

// Returns true on an error, the reverse of evaluate.
bool UDSChannel::updateAndCheckEquation(bool showErrors)
{
    try {
        parser->SetExpr(udsSetup.equation.toStdString());
        double unused = 0.0;
        for (int i = 0; i < 4; ++i) {
            pidVariables[i] = theObdPid4F[i].load(std::memory_order_relaxed);
            pidVariables[4 + i] = theObdPid50[i].load(std::memory_order_relaxed);
        }
        // muParser parses the expression when it is first evaluated, so syntax errors and unknown
        // names show up here and not in SetExpr. The value itself is of no interest.
        unused = parser->Eval();
        Q_UNUSED(unused);
    } catch (mu::Parser::exception_type& e) {
        if (showErrors) {
            Tools::showError(tr("Error parsing function equation")
                             + QStringLiteral("\nMessage:  ") + QString::fromStdString(e.GetMsg())
                             + QStringLiteral("\nFormula:  ") + QString::fromStdString(e.GetExpr())
                             + QStringLiteral("\nToken:    ") + QString::fromStdString(e.GetToken())
                             + QStringLiteral("\nPosition: ") + QString::number(e.GetPos())
                             + QStringLiteral("\nErrc:     ") + QString::number(int(e.GetCode())));
        }
        return true;
    }
    return false;
}

void UDSChannel::updateAvailability()
{
    available = currentStatus.load() == Ok && udsSetup.priorityGroup != 0;
}

// The model is told of real changes only; repeating the current status costs nothing.
void UDSChannel::changeStatus(UDSResponse r)
{
    if (currentStatus.load() == r)
        return;
    currentStatus = r;
    theUDSChannelModel.channelStatusChanged(this);
}

// For "1AF8" A is 26, B is 248 and C to T are NaN, so the equation (A*256+B)/4 gives 6904/4 = 1726
// before the unit conversion.
double UDSChannel::newByteData(const QByteArray& data, qint64 time)
{
    // An unreadable reply leaves before setData, so the channel and its vehicle parameter keep
    // their last values whatever the options say.
    auto replyFailure = [this]() {
        available = false;
        changeStatus(UnexpectedReply);
        return kNaN;
    };
    if (data.size() < 2)
        return replyFailure();
    // Each of the 20 variables is rewritten, so bytes of an earlier, longer reply cannot leak into
    // this one. Bytes after the twentieth and an odd last character are ignored.
    for (int k = 0; k < 20; ++k) {
        if (2 * k + 1 < data.size()) {
            const int b = hexByte(data, 2 * k);
            if (b < 0)
                return replyFailure();
            bytes[k] = b;
        } else {
            bytes[k] = kNaN;
        }
    }

    bool unsupported = false;
    const int bit = udsSetup.supportBit;
    if (bit >= 0 && bit <= 7) {
        const int first = hexByte(data, 0);
        if (first < 0)
            return replyFailure();
        // With support bit 3 a first byte of 08 means supported and 04 means unsupported; -1 turns
        // the test off.
        unsupported = ((first >> bit) & 1) == 0;
    }

    double value = kNaN;
    bool failed = false;
    if (!unsupported) {
        // Set for the good case first; the end of the method takes it back if the evaluation
        // failed or gave NaN.
        available = udsSetup.priorityGroup != 0;
        changeStatus(Ok);
        failed = !evaluate(value);
        if (!failed && udsSetup.inputUnit)
            value = udsSetup.inputUnit->getSIValue(value);
        value = nonFinite.screen(value, this);
    }

    // The option to keep the last value covers failed and unsupported reads. A NaN from an
    // equation that did evaluate is stored all the same.
    if (!((failed || unsupported) && theObdOptions.keepLastValueOnFailedRead.load())) {
        setData(value, time);
        if (udsSetup.vehicleParamId >= 0) {
            if (feedsVehicleParameter()) {
                // exchange returns the previous flag, so a refusal is logged for the first value
                // and not for each one after it.
                theChannels.getVehicleParam(udsSetup.vehicleParamId)->setData(getValue(), time);
            } else if (!vehicleParameterRefusalLogged.exchange(true)) {
                qWarning().noquote() << "UDS channel" << getChildName() << ":" << vehicleParameterRefusal();
            }
        }
    }

    // A failed evaluation also leaves NaN in value, so it has to be tested first to be told apart
    // from NoData. Unsupported channels end up as NoData, which lets the iterator skip them if
    // that option is on.
    if (failed) {
        available = false;
        changeStatus(UnexpectedReply);
    } else if (std::isnan(value)) {
        available = false;
        changeStatus(NoData);
    }
    return value;
}

// Stores NaN regardless of the option to keep the last value, and leaves the status as it is.
void UDSChannel::setUnknown(qint64 time)
{
    setData(kNaN, time);
    if (feedsVehicleParameter())
        theChannels.getVehicleParam(udsSetup.vehicleParamId)->setData(kNaN, time);
}

bool UDSChannel::feedsVehicleParameter() const
{
    const int id = udsSetup.vehicleParamId;
    // The range check comes first because the id is then used to look up the parameter's quantity.
    return id >= 0 && id < VehicleParamCount && setup && setup->quantity == Channels::vehicleParamQuantity(id);
}

QString UDSChannel::vehicleParameterRefusal() const
{
    const int id = udsSetup.vehicleParamId;
    // An empty string means there is nothing to report: no valid parameter is chosen, or the
    // channel does feed it.
    if (id < 0 || id >= VehicleParamCount || !setup || feedsVehicleParameter())
        return QString();
    auto name = [](Quantity quantity) {
        const int q = int(quantity);
        return q >= 0 && q < theUnits.quantityNames.size() ? theUnits.quantityNames.at(q) : QString::number(q);
    };
    return tr("does not feed %1: its values are in %2, the parameter takes %3; set the channel's quantity and "
              "input unit")
        .arg(Channels::vehicleParamKey(id), name(setup->quantity),
             name(Channels::vehicleParamQuantity(id)));
}

void UDSChannel::setStatusFromObdThread(UDSResponse r)
{
    emit signal_newStatusFromObdThread(r);
}

void UDSChannel::setHeaderFromObdThread(QByteArray header)
{
    emit signal_newHeaderFromObdThread(header);
}

void UDSChannel::slot_setStatus(UDSResponse r)
{
    // Worked out before changeStatus, which returns early on an unchanged status, while the
    // priority group may have changed since.
    available = r == Ok && udsSetup.priorityGroup != 0;
    changeStatus(r);
}

void UDSChannel::slot_setHeader(QByteArray header)
{
    // The OBD thread copies the set-up under the model's lock. Not waited
    // for: this thread may hold it itself in a section that runs events;
    // the header is written as soon as the lock is free.
    if (!theUDSChannelModel.mutex.tryLock()) {
        // The timer is bound to this channel, so a pending retry is dropped if the channel is
        // destroyed.
        QTimer::singleShot(1, this, [this, header] { slot_setHeader(header); });
        return;
    }
    const bool changed = header != udsSetup.automaticHeader;
    udsSetup.automaticHeader = header;
    // Released before the model is notified, so its handler does not run under a lock taken here.
    theUDSChannelModel.mutex.unlock();
    if (changed)
        theUDSChannelModel.channelHeaderChanged(this);
}

// Takes no lock itself: the caller must already hold the model's mutex, which stays held during
// the notification.
void UDSChannel::setHeaderLocked(const QByteArray& header)
{
    if (header == udsSetup.automaticHeader)
        return;
    udsSetup.automaticHeader = header;
    theUDSChannelModel.channelHeaderChanged(this);
}

void UDSChannel::updateRegistrationInIterator()
{
    // Without an OBD thread there is no polling order to join. Group 0 is passed on as well; its
    // list is one the iterator does not walk.
    if (theObdThread)
        theObdThread->channelIterator.moveChannel(this, udsSetup.priorityGroup);
}

// The automatic header is not saved, just the one from the set-up.
void UDSChannel::writeSetupToDomElement(QDomElement* element) const
{
    element->setAttribute(QStringLiteral("name"), getChildName());
    element->setAttribute(QStringLiteral("header"), QString::fromUtf8(udsSetup.header));
    element->setAttribute(QStringLiteral("command"), QString::fromUtf8(udsSetup.command));
    element->setAttribute(QStringLiteral("prefixCommands"), QString::fromUtf8(udsSetup.prefixCommands));
    element->setAttribute(QStringLiteral("suffixCommands"), QString::fromUtf8(udsSetup.suffixCommands));
    element->setAttribute(QStringLiteral("equation"), udsSetup.equation);
    element->setAttribute(QStringLiteral("inputUnit"), udsSetup.inputUnit ? udsSetup.inputUnit->name : QString());
    element->setAttribute(QStringLiteral("priorityGroup"), udsSetup.priorityGroup);
    element->setAttribute(QStringLiteral("vehicleParamId"), udsSetup.vehicleParamId);
    element->setAttribute(QStringLiteral("supportBit"), udsSetup.supportBit);
    element->setAttribute(QStringLiteral("uniqueId"), uint(logId()));
    QDomElement child = element->ownerDocument().createElement(QStringLiteral("variableSetup"));
    setup->writeSetupToDomElement(&child);
    element->appendChild(child);
}

void UDSChannel::parseDomElement(const QDomElement* element, bool fromRunFile)
{
    // Read first, because the quantity it sets decides which units are looked up below.
    const QDomElement child = element->firstChildElement(QStringLiteral("variableSetup"));
    if (!child.isNull())
        setup->parseChannelDomElement(&child);
    const Unit* unit = nullptr;
    if (element->hasAttribute(QStringLiteral("inputUnit")))
        unit = theUnits.getUnitByQuantityAndName(setup->quantity, element->attribute(QStringLiteral("inputUnit")));
    if (!unit)
        unit = theUnits.getDefaultUnit(setup->quantity);
    // The named unit, then the quantity's default, then unitless: the input unit does not stay
    // null after loading.
    udsSetup.inputUnit = unit ? unit : theUnits.unitless;
    udsSetup.header = element->attribute(QStringLiteral("header")).toLatin1();
    udsSetup.command = element->attribute(QStringLiteral("command")).toLatin1();
    udsSetup.prefixCommands = element->attribute(QStringLiteral("prefixCommands")).toLatin1();
    udsSetup.suffixCommands = element->attribute(QStringLiteral("suffixCommands")).toLatin1();
    udsSetup.equation = element->attribute(QStringLiteral("equation"));
    // Applied after the child element, so this attribute overrides the sampling read there.
    if (element->hasAttribute(QStringLiteral("analysisMode")))
        setup->sampling = SamplingMode(element->attribute(QStringLiteral("analysisMode")).toInt());

    // Out-of-range numbers would index past the polling groups or feed a
    // vehicle parameter nobody chose: they read as "never polled", "none" and
    // "disabled".
    const int group = element->attribute(QStringLiteral("priorityGroup")).toInt();
    udsSetup.priorityGroup = PriorityGroup((group >= 0 && group < PriorityGroupCount) ? group : 0);
    bool ok = false;
    const int param = element->attribute(QStringLiteral("vehicleParamId")).toInt(&ok);
    // 0 is a valid parameter, so a missing or unreadable number must become -1 and not the 0 that
    // toInt returns.
    udsSetup.vehicleParamId = (element->hasAttribute(QStringLiteral("vehicleParamId")) && ok
                               && param >= 0 && param < VehicleParamCount) ? param : -1;
    // Bit 0 is a real bit, so a missing attribute has to mean -1, not 0.
    if (element->hasAttribute(QStringLiteral("supportBit"))) {
        const int bit = element->attribute(QStringLiteral("supportBit")).toInt();
        udsSetup.supportBit = (bit >= -1 && bit <= 7) ? bit : -1;
    } else {
        udsSetup.supportBit = -1;
    }
    // Keeps the recorded id, by which the frames of the run are matched to this channel.
    if (fromRunFile)
        uniqueIdOverride = qint64(element->attribute(QStringLiteral("uniqueId")).toUInt());
    // The result is dropped: a channel with a bad equation still loads, without a message.
    updateAndCheckEquation(false);
}
