/*
 * Answers the text commands of an ELM327-style OBD adapter and plays the vehicle behind it.
 * handleCommand normalises a line and either changes the adapter's settings (AT commands) or hands
 * hex digits to vehicleRequest. That decides whether the vehicle answers, picks the ECUs the
 * header addresses, and collects their lines from ecuAnswer, which builds the payload and has
 * formatFrames lay it out for the protocol. The echo, spaces, headers and protocol settings
 * persist between commands and shape later answers. Command handling runs under the mutex; values
 * that tests change meanwhile are read with atomic loads.
 */
#include "SimulatedObdAdapter.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace {

// The index is the protocol digit of ATSP, and isCan and isCan29 rely on the same numbering, so
// the order must not change.
const char* const kProtocolNames[11] = {
    "AUTO", "SAE J1850 PWM", "SAE J1850 VPW", "ISO 9141-2", "ISO 14230-4 (KWP 5BAUD)", "ISO 14230-4 (KWP FAST)",
    "ISO 15765-4 (CAN 11/500)", "ISO 15765-4 (CAN 29/500)", "ISO 15765-4 (CAN 11/250)", "ISO 15765-4 (CAN 29/250)",
    "SAE J1939 (CAN 29/250)"};

bool isCan(int protocol)
{
    return protocol >= 6 && protocol <= 10;
}

bool isCan29(int protocol)
{
    return protocol == 7 || protocol == 9 || protocol == 10;
}

// Expects upper case, which handleCommand provides. An empty text passes, so callers check for
// that themselves.
bool allHex(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
}

const QByteArray kVin = "1ZEMB0SIMULAT0R01";

} // namespace

// The ECU with id 0x7E8 is treated as the engine throughout. It comes first in the list and
// therefore answers first, which matters when a request limits the number of answers.
SimulatedObdAdapter::SimulatedObdAdapter()
{
    ecus.append({0x7E8, {0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x13, 0x15,
                         0x1C, 0x1F, 0x20, 0x21, 0x2F, 0x33, 0x40, 0x42, 0x46, 0x4F, 0x50, 0x5C, 0x60, 0x61, 0x62,
                         0x80, 0x8E, 0xA0, 0xA6, 0xC0, 0xC3, 0xE0}});
    ecus.append({0x7E9, {0x01, 0x0D, 0x1C, 0x20, 0x21, 0x40, 0x49}});
}

// With a null source the adapter goes back to its own speed and engine speed values.
void SimulatedObdAdapter::setVehicleSource(std::shared_ptr<const SimulatedVehicleReadings> source)
{
    QMutexLocker locker(&mutex);
    vehicleSource = std::move(source);
}

// Takes a comma-separated list of key=value items. Items are applied as they are read, so those
// before a bad one stay in force when the call returns false.
bool SimulatedObdAdapter::configure(const QString& text, QString* error)
{
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0).trimmed();
        if (key == QLatin1String("vehicleOffUntil")) {
            QMutexLocker locker(&mutex);
            // The value is everything after the first equals sign, so a path may contain further
            // ones, but no comma. The string needs the mutex, as the serving thread reads it in
            // offAboveSpeed.
            offUntilFile = item.section(QLatin1Char('='), 1).trimmed();
            continue;
        }
        bool ok = false;
        const double number = item.section(QLatin1Char('='), 1).trimmed().toDouble(&ok);
        if (ok && key == QLatin1String("vehicleOffAbove") && number >= 0.0) {
            vehicleOffAboveKmh = number;
        } else if (ok && key == QLatin1String("vehicleOffFor") && number >= 0.0 && number <= 3.6e6) {
            vehicleOffForMs = int(number);
        } else if (ok && key == QLatin1String("vehicleOffSilent") && (number == 0.0 || number == 1.0)) {
            vehicleOffSilent = number == 1.0;
        } else {
            if (error)
                *error = QStringLiteral("unknown setting \"%1\"").arg(item);
            return false;
        }
    }
    return true;
}

// Tells whether the vehicle is quiet because it reached the set speed. It keeps state between
// calls and is evaluated only when a vehicle request arrives, with the mutex held by
// handleCommand. A threshold that is not finite turns the feature off.
bool SimulatedObdAdapter::offAboveSpeed(double kmh)
{
    const double threshold = vehicleOffAboveKmh.load();
    if (!std::isfinite(threshold))
        return false;
    const auto now = std::chrono::steady_clock::now();
    const int forMs = vehicleOffForMs.load();
    // The quiet time ends only when the duration has passed and the file, if one is named, exists.
    // With a duration of 0 it does not end by itself, and the file is not looked at.
    if (offSinceSet && forMs > 0 && now - offSince >= std::chrono::milliseconds(forMs)
        && (offUntilFile.isEmpty() || QFileInfo::exists(offUntilFile))) {
        // Answering again; a repeating drive goes quiet again at its next
        // pass through the speed.
        if (kmh < threshold)
            offSinceSet = false;
        return false;
    }
    // The quiet time starts on an upward crossing: with a threshold of 50, requests at 48 and then
    // 52 km/h start it, while staying at 52 after it has ended does not, because offSinceSet is
    // kept until the speed drops.
    if (!offSinceSet && kmh >= threshold && offArmed) {
        offSinceSet = true;
        offSince = now;
    }
    offArmed = kmh < threshold;
    return offSinceSet;
}

QList<QByteArray> SimulatedObdAdapter::commandLog() const
{
    QMutexLocker locker(&mutex);
    // A list of its own: a shared one would be read by the caller while the
    // serving thread, seeing itself the only owner again, moves its entries
    // as the log grows (a reference count read without ordering).
    return QList<QByteArray>(log.cbegin(), log.cend());
}

void SimulatedObdAdapter::clearCommandLog()
{
    QMutexLocker locker(&mutex);
    log.clear();
}

QByteArray SimulatedObdAdapter::hex(const QByteArray& bytes) const
{
    return spaces ? bytes.toHex(' ').toUpper() : bytes.toHex().toUpper();
}

// Ends each answer with an empty line and the prompt: without linefeeds, OK becomes "OK\r\r>". The
// result is never null, which keeps it distinct from the null that stands for a hanging adapter.
QByteArray SimulatedObdAdapter::finish(const QList<QByteArray>& lines) const
{
    const QByteArray eol = linefeeds ? "\r\n" : "\r";
    return lines.join(eol) + eol + eol + ">";
}

QByteArray SimulatedObdAdapter::handleCommand(const QByteArray& line)
{
    QMutexLocker locker(&mutex);
    log.append(line);
    QByteArray cmd = line.toUpper();
    cmd.replace(' ', QByteArray());
    // Built before the command runs, so the command that turns echo off is still echoed itself. It
    // repeats the line as received, with its spaces and case.
    const QByteArray echoed = echo ? line + "\r" : QByteArray();

    if (cmd.startsWith("AT")) {
        const QByteArray at = cmd.mid(2);
        if (at == "Z") {
            echo = true;
            linefeeds = true;
            spaces = true;
            headers = false;
            protocol = 0;
            searched = false;
            header.clear();
            // The literal is split because a hex escape takes as many hex digits as follow, and
            // the E of the name would be read as one.
            const QByteArray name = identificationWithFC.load() ? "\xFC\xFC" "ELM327 v1.5" : "ELM327 v1.5";
            return echoed + "\r\r" + name + "\r\r>";
        }
        auto flag = [&](const char* what, bool& target) {
            if (at == QByteArray(what) + "0" || at == QByteArray(what) + "1") {
                target = at.endsWith('1');
                return true;
            }
            return false;
        };
        // The chain stops at the first match, so one command changes one setting.
        bool done = flag("E", echo) || flag("L", linefeeds) || flag("S", spaces) || flag("H", headers);
        if (done)
            return echoed + finish({"OK"});
        if (at.startsWith("SP") && at.size() == 3) {
            bool ok = false;
            const int p = at.mid(2).toInt(&ok, 16);
            // One hex digit selects the protocol: A is 10, the last table entry, and B to F are
            // refused, which keeps the index into kProtocolNames in range.
            if (!ok || p > 10)
                return echoed + finish({"?"});
            protocol = p;
            searched = false;
            return echoed + finish({"OK"});
        }
        if (at == "DP") {
            QByteArray text = kProtocolNames[protocol];
            // In automatic mode the vehicle's protocol is known only after a request has searched
            // for it; until then the answer is plain AUTO.
            if (protocol == 0 && searched)
                text = QByteArray("AUTO, ") + kProtocolNames[vehicleProtocol.load()];
            return echoed + finish({text});
        }
        if (at.startsWith("SH") && at.size() > 2 && allHex(at.mid(2))) {
            header = at.mid(2);
            return echoed + finish({"OK"});
        }
        if (at == "I")
            return echoed + finish({"ELM327 v1.5"});
        if (at == "@1")
            return echoed + finish({"OBDII to RS232 Interpreter"});
        if (at == "D")
            return echoed + finish({"OK"});
        return echoed + finish({"?"});
    }
    // Empty input needs its own test because allHex accepts it.
    if (cmd.isEmpty() || !allHex(cmd))
        return echoed + finish({"?"});
    const QByteArray answer = vehicleRequest(cmd);
    // Null: the adapter hangs and sends nothing, its echo neither.
    return answer.isNull() ? QByteArray() : echoed + answer;
}

QByteArray SimulatedObdAdapter::vehicleRequest(const QByteArray& command)
{
    QList<QByteArray> lines;
    // Reading and clearing in one step makes the stop hit exactly one request, even if a test sets
    // the flag from another thread.
    if (stopNextRequest.exchange(false))
        return finish({"STOPPED"});
    // Tested before the protocol, so the search state stays as it was during the quiet time.
    if (offAboveSpeed(vehicleSource ? vehicleSource->roadSpeedKmh.load() : roadSpeedKmh.load()))
        return vehicleOffSilent.load() ? QByteArray() : finish({"NO DATA"});
    const int vehicle = vehicleProtocol.load();
    if (protocol == 0) {
        if (vehicleOff.load())
            return finish({"SEARCHING...", "UNABLE TO CONNECT"});
        // The search line appears once; ATZ and ATSP clear the flag so that it appears again. A
        // failed search leaves the flag unset, and the next request searches anew.
        if (!searched) {
            lines.append("SEARCHING...");
            searched = true;
        }
    } else if (protocol != vehicle) {
        return finish({"UNABLE TO CONNECT"});
    } else if (vehicleOff.load()) {
        return finish({"NO DATA"});
    }

    QByteArray request = command;
    int wanted = 0;
    // An odd number of digits means a trailing count of wanted answers: 010C1 asks for PID 0C and
    // stops after one ECU. Only service 01 with one PID may carry it.
    if (request.size() % 2 == 1) {
        if (!request.startsWith("01") || request.size() != 5)
            return finish({"?"});
        wanted = request.right(1).toInt(nullptr, 16);
        request.chop(1);
    }
    const QByteArray bytes = QByteArray::fromHex(request);

    // Which ECUs the header addresses: functional ids reach both.
    QList<const Ecu*> targets;
    for (const Ecu& ecu : ecus) {
        // 0x10 and 0x18 are the ECU addresses in 29-bit and older protocols. A physical header
        // names one ECU: 7E0 or 18DA10F1 reaches 0x7E8, while 7E1 or 18DA18F1 reaches 0x7E9.
        const int source = ecu.canId == 0x7E8 ? 0x10 : 0x18;
        const bool physical = header == QByteArray::number(ecu.canId - 8, 16).toUpper()
            || header == "18DA" + QByteArray::number(source, 16).toUpper() + "F1";
        const bool functional = header.isEmpty() || header == "7DF" || header == "18DB33F1" || header == "486B10"
            || header == "686AF1" || header == "616AF1" || header == "81F110";
        if (physical || functional)
            targets.append(&ecu);
    }

    int answered = 0;
    for (const Ecu* ecu : targets) {
        bool negative = false;
        const QList<QByteArray> answer = ecuAnswer(*ecu, bytes, negative);
        if (answer.isEmpty())
            continue;
        lines.append(answer);
        // A count of 0 never matches, as answered is at least 1 here, so all targets get to
        // answer.
        if (++answered == wanted)
            break;
    }
    if (answered == 0)
        lines.append("NO DATA");
    return finish(lines);
}

// Returns the data bytes alone, without service or PID. Callers have checked that the ECU supports
// the PID, or ask for one that is known to work.
QByteArray SimulatedObdAdapter::pidData(const Ecu& ecu, int pid) const
{
    if (pid % 0x20 == 0) {
        quint32 bits = 0;
        // PIDs that are multiples of 0x20 report which of the next 32 are supported, the first in
        // the highest bit. For the ECU 0x7E9, PID 00 gives 80080011: PIDs 01, 0D, 1C and 20.
        // Padding to eight digits keeps the answer at four bytes when the high bits are zero.
        for (int k = 1; k <= 32; ++k) {
            if (ecu.pids.contains(pid + k))
                bits |= 1u << (32 - k);
        }
        return QByteArray::fromHex(QByteArray::number(bits, 16).rightJustified(8, '0'));
    }
    const double rpmNow = vehicleSource ? vehicleSource->engineRpm.load() : engineRpm.load();
    const double kmhNow = vehicleSource ? vehicleSource->roadSpeedKmh.load() : roadSpeedKmh.load();
    // The code is in quarter revolutions, so the clamp keeps it within two bytes: 16383.75 gives
    // 65535. At 800 rpm it is 3200, sent as 0C 80.
    const double rpm = std::clamp(rpmNow, 0.0, 16383.75);
    const int rpmCode = int(std::lround(rpm * 4.0));
    const int kmh = int(std::lround(std::clamp(kmhNow, 0.0, 255.0)));
    switch (pid) {
    case 0x01: return QByteArray::fromHex("00076500");
    case 0x04: return QByteArray::fromHex("66");
    case 0x05: return QByteArray::fromHex("82");
    case 0x0C: return QByteArray(1, char(rpmCode >> 8)) + char(rpmCode & 0xFF);
    case 0x0D: return QByteArray(1, char(kmh));
    case 0x0F: return QByteArray::fromHex("41");
    case 0x10: return QByteArray::fromHex("01F4");
    case 0x11: return QByteArray::fromHex("33");
    case 0x1C: return QByteArray::fromHex("06");
    case 0x1F: return QByteArray::fromHex("012C");
    case 0x21: return QByteArray::fromHex("0000");
    case 0x42: return QByteArray::fromHex("36B0");
    case 0x4F: return QByteArray::fromHex("01020304");
    case 0x50: return QByteArray::fromHex("05060708");
    case 0xA6: return QByteArray::fromHex("0001E240");
    default: return QByteArray(1, '\0');
    }
}

// An empty list means this ECU stays silent, so another one's answer stands alone; if none
// answers, vehicleRequest reports NO DATA. A refusal is a real answer and does count.
QList<QByteArray> SimulatedObdAdapter::ecuAnswer(const Ecu& ecu, const QByteArray& request, bool& negative) const
{
    if (request.isEmpty())
        return {};
    const quint8 service = quint8(request.at(0));
    const bool engine = ecu.canId == 0x7E8;
    QByteArray payload;
    QList<QByteArray> pending;
    switch (service) {
    case 0x01: {
        if (request.size() < 2)
            return {};
        const int pid = quint8(request.at(1));
        // PID 0 is answered although no ECU lists it, since it is where a host starts looking for
        // supported PIDs.
        if (pid != 0 && !ecu.pids.contains(pid))
            return {};
        payload = QByteArray("\x41", 1) + char(pid) + pidData(ecu, pid);
        break;
    }
    case 0x03:
        payload = engine ? QByteArray::fromHex("4302013303000000") : QByteArray::fromHex("4300");
        // The engine's answer is cut to six bytes: 43, the count 02 and the two codes 01 33 and 03
        // 00.
        payload.truncate(engine ? 6 : 2);
        break;
    case 0x04:
        payload = QByteArray::fromHex("44");
        break;
    case 0x09: {
        const int pid = request.size() > 1 ? quint8(request.at(1)) : 0;
        if (pid == 0x00)
            payload = QByteArray::fromHex("490054400000");
        else if (pid == 0x02 && engine)
            payload = QByteArray::fromHex("490201") + kVin;
        else if (pid == 0x04 && engine)
            payload = QByteArray::fromHex("490401") + QByteArray("ZEMBOCAL00000001");
        else
            return {};
        break;
    }
    case 0x22: {
        const QByteArray did = request.mid(1, 2).toHex().toUpper();
        if (engine && did == "F190")
            payload = QByteArray::fromHex("62F190") + kVin;
        else if (engine && did == "F40C")
            payload = QByteArray::fromHex("62F40C") + pidData(ecu, 0x0C);
        else if (engine && did == "F18C") {
            // A response-pending message (7F 22 78) goes out before the data, so the host has to
            // skip it and read on.
            pending.append(QByteArray::fromHex("7F2278"));
            payload = QByteArray::fromHex("62F18C") + QByteArray("SN0001");
        } else {
            payload = QByteArray::fromHex("7F2231");
            negative = true;
        }
        break;
    }
    case 0x19:
        if (request.size() >= 3 && quint8(request.at(1)) == 0x02)
            payload = engine ? QByteArray::fromHex("5902FF0133000803000008") : QByteArray::fromHex("5902FF");
        else {
            payload = QByteArray::fromHex("7F1912");
            negative = true;
        }
        break;
    default:
        // Unknown services are refused with code 11, service not supported: service 0A gives 7F 0A
        // 11.
        payload = QByteArray("\x7F", 1) + char(service) + char(0x11);
        negative = true;
        break;
    }
    QList<QByteArray> lines;
    for (const QByteArray& p : pending)
        lines.append(formatFrames(ecu, p));
    lines.append(formatFrames(ecu, payload));
    return lines;
}

QList<QByteArray> SimulatedObdAdapter::formatFrames(const Ecu& ecu, const QByteArray& payload) const
{
    // In automatic mode the frames take the layout of the protocol the vehicle speaks.
    const int effective = protocol == 0 ? vehicleProtocol.load() : protocol;
    QList<QByteArray> lines;
    const QByteArray sep = spaces ? " " : "";
    if (!isCan(effective)) {
        // ISO 9141 / KWP / J1850: 3 header bytes, the message, a checksum.
        const QByteArray head = QByteArray::fromHex("486B") + char(ecu.canId == 0x7E8 ? 0x10 : 0x18);
        QByteArray frame = head + payload;
        // The checksum is the sum of header and message modulo 256: 48 6B 10 41 0D 00 gives 11. It
        // is printed only together with the header.
        quint8 sum = 0;
        for (char c : frame)
            sum = quint8(sum + quint8(c));
        frame.append(char(sum));
        lines.append(hex(headers ? frame : payload));
        return lines;
    }
    QByteArray id;
    if (isCan29(effective)) {
        id = "18DAF1" + QByteArray::number(ecu.canId == 0x7E8 ? 0x10 : 0x18, 16).toUpper();
        if (spaces)
            id = id.left(2) + " " + id.mid(2, 2) + " " + id.mid(4, 2) + " " + id.mid(6, 2);
    } else {
        id = QByteArray::number(ecu.canId, 16).toUpper();
    }
    const int n = payload.size();
    // Seven bytes are the most that fit beside the length byte in an 8-byte CAN frame.
    if (n <= 7) {
        if (headers)
            lines.append(id + sep + hex(QByteArray(1, char(n)) + payload));
        else
            lines.append(hex(payload));
        return lines;
    }
    // Multi-frame: the adapter prints the byte count, then numbered frames.
    if (!headers) {
        lines.append(QByteArray::number(n, 16).toUpper().rightJustified(3, '0'));
        lines.append("0:" + sep + hex(payload.left(6)));
        int index = 1;
        for (int pos = 6; pos < n; pos += 7, ++index)
            lines.append(QByteArray::number(index & 0xF, 16).toUpper() + ":" + sep + hex(payload.mid(pos, 7)));
        return lines;
    }
    // The first frame holds a 12-bit length behind the nibble 1, so 20 bytes start with 10 14; six
    // data bytes follow.
    lines.append(id + sep + hex(QByteArray(1, char(0x10 | (n >> 8))) + char(n & 0xFF) + payload.left(6)));
    int seq = 1;
    // Consecutive frames count from 21 to 2F and go on with 20. The last one is filled with zeros
    // to full length, and the host cuts them off by the length in the first frame.
    for (int pos = 6; pos < n; pos += 7, seq = (seq + 1) & 0xF) {
        QByteArray chunk = payload.mid(pos, 7);
        chunk.append(QByteArray(7 - chunk.size(), '\0'));
        lines.append(id + sep + hex(QByteArray(1, char(0x20 | seq)) + chunk));
    }
    return lines;
}
