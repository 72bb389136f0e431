"""GUI-thread CPU per Modbus transaction: bench_modbus_poll polls 8 functions
(coils, discrete inputs, holding and input registers, two each) with 5 ms
response waits on one end of a socat pty pair, pymodbus's RTU server (in a
process of its own) answers on the other. The reference is pymodbus's own
serial client asking the same 8 requests in turn on the same line, CPU of its
thread per transaction. Prints both, the ratio and the machine's load.
Usage: compare_modbus.py <bench_modbus_poll> [seconds]"""
import asyncio
import os
import re
import subprocess
import sys
import tempfile
import time

SECONDS = 10


def serve(port):
    from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
    from pymodbus.server import StartAsyncSerialServer
    from pymodbus.transaction import ModbusRtuFramer
    store = ModbusSlaveContext(co=ModbusSequentialDataBlock(1, [1, 0] * 50), di=ModbusSequentialDataBlock(1, [0, 1] * 50),
                               hr=ModbusSequentialDataBlock(1, [0x1234, 0xFFFF] * 50),
                               ir=ModbusSequentialDataBlock(1, [42, 7] * 50), zero_mode=False)
    context = ModbusServerContext(slaves={1: store}, single=False)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    loop.run_until_complete(StartAsyncSerialServer(context, framer=ModbusRtuFramer, port=port, baudrate=19200,
                                                   timeout=0.005))


def start_pair(folder):
    a, b = os.path.join(folder, 'master'), os.path.join(folder, 'slave')
    proc = subprocess.Popen(['socat', 'pty,raw,echo=0,link=' + a, 'pty,raw,echo=0,link=' + b],
                            stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists(a) and os.path.exists(b):
            return proc, a, b
        time.sleep(0.05)
    proc.kill()
    raise SystemExit('socat did not make the pty pair')


def reference(port, seconds):
    """pymodbus's serial client, the same 8 requests in turn: CPU of this
    thread per transaction."""
    from pymodbus.client import ModbusSerialClient
    from pymodbus.transaction import ModbusRtuFramer
    client = ModbusSerialClient(port=port, framer=ModbusRtuFramer, baudrate=19200, timeout=1)
    if not client.connect():
        raise SystemExit('pymodbus client cannot open ' + port)
    calls = [lambda a: client.read_coils(a, 1, slave=1), lambda a: client.read_discrete_inputs(a, 1, slave=1),
             lambda a: client.read_holding_registers(a, 1, slave=1),
             lambda a: client.read_input_registers(a, 1, slave=1)]
    for i in range(8):  # warm-up, not counted
        calls[i % 4](i // 4)
    transactions = valid = 0
    cpu0, wall0 = time.thread_time(), time.monotonic()
    while time.monotonic() - wall0 < seconds:
        i = transactions % 8
        reply = calls[i % 4](i // 4)
        transactions += 1
        if reply is not None and not reply.isError():
            valid += 1
    cpu, wall = time.thread_time() - cpu0, time.monotonic() - wall0
    client.close()
    return transactions, valid, wall, cpu * 1000


def main():
    if len(sys.argv) > 2 and sys.argv[1] == '--serve':
        serve(sys.argv[2])
        return 0
    program = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else SECONDS
    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory(prefix='zembo-bench-modbus-') as folder:
        socat, master, slave = start_pair(folder)
        server = subprocess.Popen([sys.executable, os.path.abspath(__file__), '--serve', slave])
        try:
            time.sleep(1.0)
            out = subprocess.run([program, master, str(seconds)], capture_output=True, text=True,
                                 timeout=seconds + 60).stdout
            m = re.search(r'transactions (\d+) valid (\d+) seconds ([0-9.]+) gui_cpu_ms ([0-9.]+)', out)
            if not m:
                raise SystemExit('bench_modbus_poll printed nothing usable: %r' % out[-500:])
            n, ok, wall, cpu = int(m.group(1)), int(m.group(2)), float(m.group(3)), float(m.group(4))
            rn, rok, rwall, rcpu = reference(master, seconds)
        finally:
            server.kill()
            socat.kill()
            server.wait()
            socat.wait()
    load_after = os.getloadavg()
    ours = cpu / max(n, 1) * 1000
    theirs = rcpu / max(rn, 1) * 1000
    print('ours: %d transactions in %.1f s (%.0f/s, %d valid), GUI thread %.1f ms CPU: %.1f us per transaction'
          % (n, wall, n / wall, ok, cpu, ours))
    print('pymodbus client: %d transactions in %.1f s (%.0f/s, %d valid), its thread %.1f ms CPU: %.1f us per '
          'transaction' % (rn, rwall, rn / rwall, rok, rcpu, theirs))
    print('ratio ours / pymodbus client (CPU per transaction): %.2f' % (ours / theirs if theirs else float('nan')))
    print('GUI thread share of one core while polling: %.2f %%' % (cpu / 10 / wall))
    print('load average before %.2f, after %.2f (%d CPUs)' % (load_before[0], load_after[0], os.cpu_count()))
    return 0


if __name__ == '__main__':
    sys.exit(main())
