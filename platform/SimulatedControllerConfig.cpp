/*
 * Turns a comma-separated list of key=value pairs into a settings struct, or into the plain
 * defaults plus an error text. fromString does the parsing and changes nothing outside its
 * arguments. fromEnvironment feeds it the text of an environment variable, logs a failure instead
 * of passing it on, and then fills the fields that no key reaches: the choice of plant and the two
 * file names. The result is a plain value that keeps no tie to the environment.
 */
#include "SimulatedControllerConfig.h"

#include <QDebug>
#include <QStringList>

SimulatedControllerConfig SimulatedControllerConfig::fromString(const QString& text, QString* error)
{
    SimulatedControllerConfig config;
    // Empty items are skipped, so an empty text gives the defaults without an error and a trailing
    // comma does no harm. When a key occurs twice, the later value stays.
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // Only the first equals sign splits the pair: "version=A=1" gives the value "A=1".
        const int eq = part.indexOf(QLatin1Char('='));
        const QString key = part.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
        bool ok = false;
        // -1 means there is no equals sign, 0 that the key before it is empty.
        if (eq <= 0) {
            ok = false;
        } else if (key == QLatin1String("version")) {
            ok = true;
            config.firmwareVersion = value;
        } else if (key == QLatin1String("revision")) {
            // The revision is kept in a char and sent as one byte, so exactly one ASCII character
            // passes.
            ok = value.size() == 1 && value.at(0).unicode() < 128;
            if (ok)
                config.revision = value.at(0).toLatin1();
        } else if (key == QLatin1String("serial")) {
            config.serialNumber = value.toUInt(&ok);
        } else if (key == QLatin1String("frequencyFaultWord")) {
            // Base 0 lets the prefix choose the base: "0x10" is 16, "10" is ten and "010" is octal
            // 8.
            config.frequencyFaultWord = value.toUInt(&ok, 0);
        } else {
            // Every other key takes an integer.
            const int number = value.toInt(&ok);
            if (key == QLatin1String("deviceCode")) {
                ok = ok && number >= 0 && number <= 255;
                config.deviceCode = number;
            } else if (key == QLatin1String("silent")) {
                config.silent = number != 0;
            } else if (key == QLatin1String("stream")) {
                ok = ok && number >= 0 && number <= 10000;
                config.streamFramesPerMs = number;
            } else if (key == QLatin1String("pageSize")) {
                // The bootloader receives a page in pieces of 4 bytes and closes it when the size
                // matches exactly. A size of 258 would be stepped over between 256 and 260, and
                // the page would never end.
                ok = ok && number > 0 && number % 4 == 0;
                config.bootloaderPageSize = number;
            } else if (key == QLatin1String("flashErrorPage")) {
                // No range check is needed: a negative index matches no page, because only pages
                // from 0 up are ever finished.
                config.flashErrorPage = number;
            } else if (key == QLatin1String("wrongCheckPage")) {
                config.wrongCheckPage = number;
            } else if (key == QLatin1String("bootloaderSilentPage")) {
                config.bootloaderSilentPage = number;
            } else if (key == QLatin1String("noSyncEcho")) {
                config.noSyncEcho = number != 0;
            } else if (key == QLatin1String("noUserPageAnswer")) {
                config.noUserPageAnswer = number != 0;
            } else if (key == QLatin1String("loadCellClipping")) {
                config.loadCellClipping = number != 0;
            } else if (key == QLatin1String("canLoopback")) {
                config.canLoopback = number != 0;
            } else if (key == QLatin1String("canopenNode")) {
                ok = ok && number >= 0 && number <= 127;
                config.canopenNode = number;
            } else if (key == QLatin1String("canopenBus")) {
                ok = ok && (number == 0 || number == 1);
                config.canopenBus = number;
            } else if (key == QLatin1String("stallAfterSync")) {
                // The default of -1 can't be written in the list; leaving the key out is how a
                // stall is switched off.
                ok = ok && number >= 0;
                config.stallAfterSyncMs = number;
            } else if (key == QLatin1String("stallFor")) {
                ok = ok && number >= 0 && number <= 60000;
                config.stallForMs = number;
            } else if (key == QLatin1String("dropAfterSync")) {
                ok = ok && number >= 0;
                config.dropAfterSyncMs = number;
            } else if (key == QLatin1String("dropFor")) {
                ok = ok && number >= 0 && number <= 60000;
                config.dropForMs = number;
            } else if (key == QLatin1String("dropCount")) {
                ok = ok && number >= 1 && number <= 1000;
                config.dropCount = number;
            } else if (key == QLatin1String("dropEvery")) {
                ok = ok && number >= 1 && number <= 60000;
                config.dropEveryMs = number;
            } else if (key == QLatin1String("frequencyFaultAfterSync")) {
                ok = ok && number >= 0;
                config.frequencyFaultAfterSyncMs = number;
            } else if (key == QLatin1String("crcErrorAfterSync")) {
                ok = ok && number >= 0;
                config.crcErrorAfterSyncMs = number;
            } else if (key == QLatin1String("scenarioAfterSync")) {
                ok = ok && number >= 0;
                config.scenarioAfterSyncMs = number;
            } else if (key == QLatin1String("kx4")) {
                ok = ok && number >= 0 && number <= 16;
                config.kx4Modules = number;
            } else {
                ok = false;
            }
        }
        // An out-of-range number may already stand in config here. That does no harm, because a
        // fresh struct is returned and a half-applied list never reaches the caller.
        if (!ok) {
            if (error)
                *error = QStringLiteral("bad simulated controller setting \"%1\"").arg(part);
            return SimulatedControllerConfig();
        }
    }
    // Clears what an earlier call may have left, since callers take a non-empty text as failure.
    if (error)
        error->clear();
    return config;
}

SimulatedControllerConfig SimulatedControllerConfig::fromEnvironment()
{
    const QString text = qEnvironmentVariable("ZEMBO_SIM_CONTROLLER");
    QString error;
    SimulatedControllerConfig config = fromString(text, &error);
    if (!error.isEmpty())
        qDebug().noquote() << error << "in ZEMBO_SIM_CONTROLLER; the simulated controller uses its defaults";
    // The program's simulated dyno has one KX4 module on bus 0 unless told otherwise.
    if (!text.contains(QLatin1String("kx4=")) || !error.isEmpty())
        config.kx4Modules = 1;
    // Derived after parsing, since it depends on the stream rate: "stream=5" gives the test
    // stream, no rate or 0 the vehicle. A list that failed to parse has rate 0 and so gets the
    // vehicle too.
    config.vehiclePlant = config.streamFramesPerMs == 0;
    config.scenarioFile = qEnvironmentVariable("ZEMBO_SIM_SCENARIO");
    config.targetLogFile = qEnvironmentVariable("ZEMBO_SIM_TARGET_LOG");
    return config;
}
