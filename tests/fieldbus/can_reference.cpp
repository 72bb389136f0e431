// What the reference check of the CAN inputs and outputs compares with a DBC
// library: frames go through the simulated controller and the MCU link both
// ways.
//   can_reference decode FILE.dbc FRAMES.txt
//     imports the DBC, injects each frame ("bus id-hex data-hex" per line),
//     and prints "frame<TAB>input<TAB>value" (value in the input's unit) for
//     every input the frame fed.
//   can_reference encode DIR SEED
//     builds random output messages, exports DIR/canOutputs.dbc, sends each
//     message once and writes what the controller sent (DIR/sent.txt) and what
//     each signal encoded (DIR/expected.txt).
#include "Argument.h"
#include "CanInput.h"
#include "CanInputsModel.h"
#include "CanOutputChannel.h"
#include "CanOutputMessage.h"
#include "CanOutputMessageModel.h"
#include "ChannelSetup.h"
#include "LinkFixture.h"
#include "lib/Units.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The time that clock() hands to RunChannel in place of the real one. decode() moves it by hand so
// that each frame has a time of its own.
qint64 g_clock = 0;
qint64 clock()
{
    return g_clock;
}

// Tests the condition before the first wait, so one that already holds returns at once. False
// means the time ran out.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Keeps queued events moving while waiting; a plain sleep would hold up whatever on this
        // thread the condition depends on.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Works in two passes: all frames first cross the link and are collected, then they are fed to the
// model one by one. This ties each printed value to a single frame. Returns 0 on success and 2 on
// any failure.
int decode(const QString& dbcPath, const QString& framesPath)
{
    QFile dbc(dbcPath);
    QFile framesFile(framesPath);
    if (!dbc.open(QIODevice::ReadOnly) || !framesFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the inputs\n");
        return 2;
    }
    CanInputsModel model(true);
    model.importDbcBytes(dbc.readAll());

    LinkFixture link;
    link.start();
    if (!link.waitConfirmed(5000)) {
        std::fprintf(stderr, "the simulated controller did not answer\n");
        return 2;
    }
    const QStringList lines = QString::fromUtf8(framesFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Counts the frames and also serves as the number passed along with each one, starting at 0.
    int injected = 0;
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        const QByteArray data = QByteArray::fromHex(parts.value(2).toLatin1());
        link.sim->injectCanFrame(parts.value(0).toInt(), parts.value(1).toUInt(nullptr, 16),
                                 reinterpret_cast<const unsigned char*>(data.constData()), uint32_t(injected));
        // Counted before the check below, which after every 32nd frame waits until as many
        // identifiers have come back as were sent.
        ++injected;
        // The controller's receive queue is finite: let the link catch up.
        if (injected % 32 == 0
            && !waitFor([&] { return link.receivedOf(DynoRegister::canId).size() >= injected; })) {
            std::fprintf(stderr, "frames lost in the link\n");
            return 2;
        }
    }
    // Covers the rest after the last full group of 32: with 70 frames the loop pauses at 32 and
    // 64, and this waits for the last six.
    if (!waitFor([&] { return link.receivedOf(DynoRegister::canId).size() >= injected; })) {
        std::fprintf(stderr, "frames lost in the link\n");
        return 2;
    }
    // The three registers are recorded in separate lists, and entry i of each is taken as part of
    // frame i.
    const QList<SpiDynoFrame> ids = link.receivedOf(DynoRegister::canId);
    const QList<SpiDynoFrame> highs = link.receivedOf(DynoRegister::canData0);
    const QList<SpiDynoFrame> lows = link.receivedOf(DynoRegister::canData1);
    QTextStream out(stdout);
    // Seventeen significant digits are enough to read a double back without loss.
    out.setRealNumberPrecision(17);
    for (int i = 0; i < injected; ++i) {
        canFrame_t frame;
        // The cast must come before the shift, or the upper half would be lost in 32 bits. High
        // 0x11223344 and low 0x55667788 give 0x1122334455667788.
        frame.canData = (quint64(highs.at(i).value) << 32) | lows.at(i).value;
        frame.canChannelAndId = ids.at(i).value;
        frame.timestamp = quint32(i);
        // A different time for each frame, from 1000 upwards, so it cannot equal the 0 that stamp
        // starts with below. It must be set before the model gets the frame.
        g_clock = 1000 + i;
        // One frame per batch; with several, the stamps could not tell which of them fed an input.
        model.slot_newCanFrameBatch({frame});
        for (int row = 0; row < model.inputCount(); ++row) {
            const CanInput* input = model.input(row);
            double value = 0;
            qint64 stamp = 0;
            input->getTimestampedData(value, stamp);
            // An input this frame did not feed still carries an older stamp and is left out. The
            // value is converted to the input's unit only for printing.
            if (stamp == g_clock)
                out << i << '\t' << input->getChildName() << '\t' << input->def.inputUnit->getUnitValue(value)
                    << '\n';
        }
    }
    return 0;
}

// Builds the messages, exports their DBC, sends each once through the link, and then writes what
// was sent beside what was meant. The seed fixes all random picks, so the same seed gives the same
// messages. Returns 0 on success and 2 on failure.
int encode(const QString& dir, quint32 seed)
{
    QRandomGenerator random(seed);
    LinkFixture link;
    link.start();
    if (!link.waitConfirmed(5000)) {
        std::fprintf(stderr, "the simulated controller did not answer\n");
        return 2;
    }
    // The sender is shared by all output messages and holds a reference to the local link, so it
    // must not stay installed after this function.
    CanOutputMessage::setSender([&link](uint8_t bus, uint32_t id, const uint8_t* data) {
        link.link->sendCanData(bus, id, data);
    });

    const Unit* kmh = theUnits.getUnitByQuantityAndName(Quantity::Speed, QStringLiteral("km/h"));
    const Unit* celsius = theUnits.celsius;
    // A signal's output unit is often not the one its channel is shown in.
    const QStringList speedUnits {QStringLiteral("km/h"), QStringLiteral("m/s"), QStringLiteral("mph")};
    const QStringList temperatureUnits {QStringLiteral("°C"), QStringLiteral("K"), QStringLiteral("°F")};
    // Declared before the model, so they outlive the outputs that read them.
    std::vector<std::unique_ptr<CanInput>> sources;
    CanOutputMessageModel model;
    QString expected;
    QTextStream expectedOut(&expected);
    expectedOut.setRealNumberPrecision(17);
    const double multipliers[] = {1, 10, 8, 0.5, 100, 3};
    const double offsets[] = {0, 40, -100, 0.25};
    const int messageCount = 12;
    for (int m = 0; m < messageCount; ++m) {
        auto* message = new CanOutputMessage();
        // Mixes low and high standard identifiers with 29-bit ones, without repeats: messages 0, 1
        // and 2 get 0x100, 0x7FE and 0x18FEF002.
        message->canId = m % 3 == 0 ? 0x100 + quint32(m) : m % 3 == 1 ? 0x7FF - quint32(m) : 0x18FEF000u + quint32(m);
        message->endianness = random.bounded(2) ? Endianness_little : Endianness_big;
        message->channelId = 0;
        int bit = 0;
        int s = 0;
        // Fills the 64 data bits from the start with signals that do not overlap; bit is the first
        // position still free.
        while (bit < 64) {
            // The size is 1 to 32 bits but never more than what is left: at bit 60 the bound is 4,
            // so the size is 1 to 4.
            const int size = 1 + int(random.bounded(qMin(32, 64 - bit)));
            auto* source = new CanInput();
            source->setChildName(QStringLiteral("Out %1.%2").arg(m).arg(s++));
            const bool speed = random.bounded(2);
            source->setup->quantity = speed ? Quantity::Speed : Quantity::Temperature;
            source->setup->unit = speed ? kmh : celsius;
            sources.emplace_back(source);
            auto* channel = new CanOutputChannel();
            channel->argument->setChannel(source, false);
            const QStringList& units = speed ? speedUnits : temperatureUnits;
            channel->outputUnit = theUnits.getUnitByQuantityAndName(source->setup->quantity,
                                                                    units.at(int(random.bounded(3))));
            channel->bitCount = size;
            // Splits the running position: bit 21 becomes byte 2, bit 5.
            channel->byteOffset = bit / 8;
            channel->bitOffset = bit % 8;
            channel->isSigned = random.bounded(2) ? Signedness_signed : Signedness_unsigned;
            channel->multiplier = multipliers[random.bounded(6)];
            channel->offset = offsets[random.bounded(4)];
            // A value whose raw number fits the field (saturation is the
            // unit tests' matter).
            const double maxRaw = channel->isSigned == Signedness_signed ? std::ldexp(1.0, size - 1) - 1
                                                                           : std::ldexp(1.0, size) - 1;
            // For 8 bits the raw range is -128 to 127 when signed and 0 to 255 when not; a signed
            // field of one bit holds -1 or 0.
            const double minRaw = channel->isSigned == Signedness_signed ? -std::ldexp(1.0, size - 1) : 0.0;
            const double raw = minRaw + random.generateDouble() * (maxRaw - minRaw);
            // Solves raw = (value + offset) * multiplier / divider for the value. With raw 100,
            // multiplier 8, offset 40 and divider 1 this gives 12.5 - 40 = -27.5, and (-27.5 + 40)
            // * 8 is 100 again.
            const double outputValue = raw * channel->divider / channel->multiplier - channel->offset;
            // The source keeps SI values, so the number meant for the output unit is converted
            // first.
            source->setData(channel->outputUnit->getSIValue(outputValue), 1);
            message->addChannel(channel);
            // One line per signal, with its start as a single bit number. The value is in the
            // output unit, followed by the size of one raw step (multiplier 8 gives 0.125), the
            // unit name and the source's own SI value.
            expectedOut << message->canId << '\t' << source->setup->key << '\t' << channel->byteOffset * 8 + channel->bitOffset
                        << '\t' << size << '\t' << int(message->endianness) << '\t' << int(channel->isSigned) << '\t'
                        << outputValue << '\t' << channel->divider / channel->multiplier << '\t'
                        << channel->outputUnit->name << '\t' << source->getValue() << '\n';
            // Leaves a gap of 0 to 2 unused bits before the next signal.
            bit += size + int(random.bounded(3));
        }
        model.addOutput(message);
    }
    QList<int> rows;
    for (int r = 0; r < messageCount; ++r)
        rows.append(r);
    if (!model.exportDbcToFile(rows, dir + QStringLiteral("/canOutputs.dbc")))
        return 2;
    for (int r = 0; r < messageCount; ++r) {
        // Sent one at a time, waiting until the controller has more than r frames, so the frames
        // in sent.txt follow the order of the rows.
        model.message(r)->slot_send();
        if (!waitFor([&] { return link.sim->sentCanFrames().size() > r; })) {
            std::fprintf(stderr, "the controller did not send\n");
            return 2;
        }
    }
    QFile sent(dir + QStringLiteral("/sent.txt"));
    QFile expectedFile(dir + QStringLiteral("/expected.txt"));
    if (!sent.open(QIODevice::WriteOnly) || !expectedFile.open(QIODevice::WriteOnly))
        return 2;
    // Writes the same "bus id-hex data-hex" form that decode reads.
    for (const auto& frame : link.sim->sentCanFrames())
        sent.write(QStringLiteral("%1 %2 %3\n").arg(frame.bus).arg(frame.identifier, 0, 16).arg(
            QString::fromLatin1(frame.data.toHex())).toLatin1());
    expectedOut.flush();
    // UTF-8, because unit names such as °C are not plain ASCII.
    expectedFile.write(expected.toUtf8());
    // Removed before link is destroyed on return, since the lambda refers to it.
    CanOutputMessage::setSender(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Needed before either mode runs: encode looks its units up by name, and decode prints in the
    // unit of each input.
    theUnits.init();
    RunChannel::setWallClock(&clock);
    const QStringList args = app.arguments();
    // Four arguments are the program name, the mode and its two operands; anything else ends in
    // the usage text.
    if (args.size() == 4 && args.at(1) == QLatin1String("decode"))
        return decode(args.at(2), args.at(3));
    // A seed that is not a number is read as 0.
    if (args.size() == 4 && args.at(1) == QLatin1String("encode"))
        return encode(args.at(2), args.at(3).toUInt());
    std::fprintf(stderr, "usage: can_reference decode FILE.dbc FRAMES | encode DIR SEED\n");
    return 2;
}
