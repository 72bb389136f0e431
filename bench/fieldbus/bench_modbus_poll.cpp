// The GUI thread's CPU time per Modbus transaction: one interface polling
// 8 functions with 5 ms response waits on a real tty, a Modbus slave on the
// other end (compare_modbus.py starts it and runs the reference).
//   bench_modbus_poll PORT SECONDS
// prints "transactions N valid V seconds S gui_cpu_ms C".
#include "../common/BenchClocks.h"
#include "ModbusFunction.h"
#include "ModbusInterface.h"
#include "lib/Units.h"

#include <QApplication>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
double monotonicS()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    theUnits.init();
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_modbus_poll PORT SECONDS\n");
        return 2;
    }
    ModbusInterface interface;
    interface.name = QStringLiteral("bench");
    interface.serialPort = args.at(1);
    interface.baudrate = 19200;
    interface.held = true;
    // Two of each read: coils, discrete inputs, holding and input registers,
    // as compare_modbus.py's client asks for them.
    const ModbusFunctionCode codes[] = {ModbusFunctionCode_readCoils, ModbusFunctionCode_readDiscreteInputs,
                                        ModbusFunctionCode_readHoldingRegisters,
                                        ModbusFunctionCode_readInputRegisters};
    long valid = 0;
    for (int i = 0; i < 8; ++i) {
        auto* f = new ModbusFunction();
        f->setChildName(QStringLiteral("f%1").arg(i));
        f->slaveId = 1;
        f->functionCode = codes[i % 4];
        f->address = i / 4;
        f->responseWaitTime = 0.005;
        QObject::connect(f, &RunChannel::signal_newData, [&valid](double value, qint64) {
            if (std::isfinite(value))
                ++valid;
        });
        interface.addFunction(f);
    }
    long transactions = 0;
    QObject::connect(&interface, &ModbusInterface::signal_newDataToLog,
                     [&transactions](SerialCommDir direction, const QByteArray&, qint64) {
                         if (direction == SerialCommDir::Tx)
                             ++transactions;
                     });
    // The first second opens the port and lets the slave settle; it is not counted.
    long transactionsBefore = 0;
    long validBefore = 0;
    double cpuBefore = 0;
    double wallBefore = 0;
    QTimer::singleShot(1000, &app, [&] {
        transactionsBefore = transactions;
        validBefore = valid;
        cpuBefore = threadCpuMs();
        wallBefore = monotonicS();
    });
    QTimer::singleShot(1000 + int(args.at(2).toDouble() * 1000), &app, [&] {
        const double cpu = threadCpuMs() - cpuBefore;
        const double wall = monotonicS() - wallBefore;
        std::printf("transactions %ld valid %ld seconds %.3f gui_cpu_ms %.3f\n", transactions - transactionsBefore,
                    valid - validBefore, wall, cpu);
        std::fflush(stdout);
        app.quit();
    });
    interface.held = false;
    interface.slot_interfaceInit();
    return app.exec();
}
