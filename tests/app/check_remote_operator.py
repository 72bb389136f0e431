"""The remote control keeps the operator in and says only what happened,
through the real program on loopback (127.0.0.2 is a further address of this
machine: it shares the operator's slots and his password record).

- Reconnecting at once does not keep the operator out: a local process holds
  every slot and reopens each connection the server closes for silence within
  50 ms; the operator's connection gets in every time and is served.
- Requests refused by the RUN panel do not fill the log: four connections
  asking ANALYZE without end log a few lines, and the counts of what was left
  out add up to exactly what was refused.
- One login does not forgive a guesser: after the operator's right password
  from this machine, a guesser on it still waits as long as its failures say.
- "OK" means done: in each brake mode a torque or speed target or a step the
  absorber panel would not take is refused with the reason, what it takes is
  "OK" and is seen in the mode the program publishes.
- The day log keeps the program's own record: with the day's file already in
  the part of its bound kept from the remote clients, their further lines are
  left out, the operator is told so once, and a run's START, STOP and CSV
  export are still logged. A bounded number of day files is kept, the newest.

The program's time-outs, the interval of its notes and the log's bound are
shortened through its test switches; every check waits for events."""
import hashlib
import os
import re
import select
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402

program = zembo_program.Program(sys.argv[1])
checks = program.checks
check = checks.check
MAX_CONNECTIONS = 8
# The server's interval between two notes of what it left out of the log
# (shortened from 10 s), and how long the refused requests go on: over
# two of its intervals, so that notes both with a logged line and at an
# interval's end are counted.
NOTE_S = 2
FLOOD_S = 2.5 * NOTE_S


class Client(zembo_program.Client):
    """A remote-control connection from one loopback address."""

    def __init__(self, port, source="127.0.0.1", timeout=zembo_program.EVENT):
        self.timeout = timeout * zembo_program.SLOWED
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=self.timeout, source_address=(source, 0))
        self.buffer = b""
        self.greeting = self.line()


def since_start():
    return program.start_log()


def logged_count(pattern):
    return len(re.findall(pattern, since_start()))


def left_out(label):
    return sum(int(n) for n in re.findall(r"(\d+) more %s not logged" % re.escape(label), since_start()))


# ---------------------------------------------------------------- a flood of reconnections
program.seed_settled_board()
program.start({"ZEMBO_REMOTE_IDLE_MS": "1500", "ZEMBO_REMOTE_NOTE_MS": str(NOTE_S * 1000)})
try:
    stop = threading.Event()
    reopened = [0]

    def hold_every_slot():
        """Holds every slot from 127.0.0.2 and reopens each closed connection
        at once, for as long as the check runs."""
        held = []
        while not stop.is_set():
            while len(held) < MAX_CONNECTIONS and not stop.is_set():
                try:
                    sock = socket.create_connection(("127.0.0.1", program.port), timeout=5,
                                                    source_address=("127.0.0.2", 0))
                    held.append(sock)
                    reopened[0] += 1
                except OSError:
                    time.sleep(0.05)
            readable, _, _ = select.select(held, [], [], 0.05) if held else ([], [], [])
            for sock in readable:
                try:
                    data = sock.recv(65536)
                except OSError:
                    data = b""
                if not data or data.startswith(b"BUSY"):
                    held.remove(sock)
                    sock.close()
        for sock in held:
            sock.close()

    holder = threading.Thread(target=hold_every_slot)
    holder.start()
    # The holder has every slot and the server has closed silent ones it reopened.
    check(zembo_program.wait_for(lambda: reopened[0] >= 3 * MAX_CONNECTIONS), "the holder reconnects")
    tries, served = 12, 0
    for n in range(tries):
        try:
            # As a client does: its command follows the connection at once.
            operator = zembo_program.Client.__new__(zembo_program.Client)
            limit = zembo_program.EVENT * zembo_program.SLOWED
            operator.sock = socket.create_connection(("127.0.0.1", program.port), timeout=limit)
            operator.sock.sendall(b"TAB RUN\n")
            operator.timeout, operator.buffer = limit, b""
            greeting = operator.line()
            reply = operator.line() if greeting.startswith(b"HELLO") else None
            if reply == b"OK":
                served += 1
            else:
                print("try %d: %r %r" % (n, greeting, reply))
            operator.close()
        except (ConnectionError, OSError) as error:
            print("try %d: %s" % (n, error))
        time.sleep(0.5)
    stop.set()
    holder.join()
    print("the operator was served %d of %d times while a local process reconnected %d times"
          % (served, tries, reopened[0]))
    check(served == tries, "the operator served %d of %d times through a flood of reconnections" % (served, tries))
    check(program.wait_for_log("to make room for a client of this machine"), "the yielded connection is logged")

    # Requests the RUN panel refuses, without end: no saved run to analyze.
    askers = [Client(program.port) for _ in range(4)]
    check(all(a.greeting.startswith(b"HELLO") for a in askers), "four askers connected")
    before_lines = logged_count(r"Remote ANALYZE refused")
    log_before = len(program.log_text().encode())
    refused = 0
    started = time.monotonic()
    while time.monotonic() - started < FLOOD_S:
        for asker in askers:
            asker.sock.sendall(b"ANALYZE\n")
        for asker in askers:
            got = asker.line()
            if check(got.startswith(b"ERROR "), "ANALYZE refused: %r" % got):
                refused += 1
    took = time.monotonic() - started
    grown = len(program.log_text().encode()) - log_before
    for asker in askers:
        asker.close()
    print("%d ANALYZE refusals in %.1f s grew the log by %d bytes (%.0f bytes/min)"
          % (refused, took, grown, grown * 60 / took))
    check(zembo_program.wait_for(lambda: logged_count(r"Remote ANALYZE refused") - before_lines
                                 + left_out("refused ANALYZE request(s)") >= refused),
          "the notes of the refusals left out come")
    one_by_one = logged_count(r"Remote ANALYZE refused") - before_lines
    check(one_by_one + left_out("refused ANALYZE request(s)") == refused,
          "refusals logged %d + left out %d = %d" % (one_by_one, left_out("refused ANALYZE request(s)"), refused))
    check(one_by_one <= 2 + int(took / NOTE_S), "%d refusals logged one by one in %.0f s" % (one_by_one, took))
finally:
    program.stop()

# ---------------------------------------------------------------- one login, one connection's failures
password = zembo_program.password_for_one_word("operator")
digest = hashlib.sha256(password.encode()).digest()
program.seed_settled_board(password)
UNIT_MS = 100
program.start({"ZEMBO_REMOTE_PASSWORD_DELAY_MS": str(UNIT_MS)})
try:
    def wrong(n):
        return b"PASSWD " + hashlib.sha256(b"guess %d" % n).hexdigest().encode()

    guesser = Client(program.port, "127.0.0.2")
    for n in range(6):
        check(guesser.ask(wrong(n)) == b"PASSWD NOK", "guess %d refused" % n)
    operator = Client(program.port)
    check(operator.ask(b"PASSWD " + digest) == b"PASSWD OK", "the operator's password")
    # Six failures of this machine's address: the next wait is sixteen units.
    started = time.monotonic()
    got = guesser.ask(wrong(6))
    waited = time.monotonic() - started
    check(got == b"PASSWD NOK", "the seventh guess: %r" % got)
    print("the guesser's next wait after the operator's login: %.2f s" % waited)
    check(waited >= 15 * UNIT_MS / 1000, "the guesser waited %.2f s after the operator's login" % waited)
    guesser.close()

    # Every brake mode: what the absorber panel takes is "OK" and is seen.
    refused_torque = b"ERROR the brake power is a target in torque control only, the mode is %s"
    cases = [
        (b"SPEED", 3, refused_torque % b"Speed control", b"OK"),
        (b"ACC", 4, refused_torque % b"Accel. control", b"OK"),
        (b"TORQUE-JOINED", 2, b"OK", b"OK"),
        (b"BRAKE-OFF", 0, refused_torque % b"Absorber OFF", b"ERROR the mode Absorber OFF has no target to step"),
    ]
    for word, index, torque_reply, step_reply in cases:
        check(operator.ask(b"SET MODE " + word) == b"OK", "SET MODE %s" % word.decode())
        mode = operator.ask(b"CHANNEL brakeControlMode")
        check(mode == b"CHANNEL brakeControlMode %d" % index, "the mode after SET MODE %s: %r" % (word.decode(), mode))
        got = operator.ask(b"SET TORQUE 0.3")
        check(got == torque_reply, "SET TORQUE in %s: %r" % (word.decode(), got))
        got = operator.ask(b"STEP x UP")
        check(got == step_reply, "STEP in %s: %r" % (word.decode(), got))
        # Speed control follows the engine speed: the road-speed target is read in no mode.
        got = operator.ask(b"SET ROAD-SPEED 10")
        check(got.startswith(b"ERROR the road-speed target is "), "SET ROAD-SPEED in %s: %r" % (word.decode(), got))
        got = operator.ask(b"SET ENGINE-SPEED 100")
        check((got == b"OK") == (word == b"SPEED") and (got == b"OK" or got.startswith(b"ERROR ")),
              "SET ENGINE-SPEED in %s: %r" % (word.decode(), got))
    operator.close()
finally:
    program.stop()

# ---------------------------------------------------------------- the day log
# A configuration folder of its own: the day's file holds only what is put there.
program = zembo_program.Program(sys.argv[1], home=os.path.join(os.environ["HOME"], "day-log"), checks=checks)
program.seed_settled_board()
program.seed_csv_export()
program.start_and_stop()
project = program.add_active_project()
# Old day files beyond the bound go, the newest stay; the day's file already
# in the part of its bound kept for the program's own record.
log_folder = os.path.join(program.zembo, "log")
old_days = ["2020-01-%02d.txt" % d for d in range(1, 32)] + ["2020-02-%02d.txt" % d for d in range(1, 10)]
for n, name in enumerate(old_days):
    zembo_program.write(os.path.join(log_folder, name), "old day %d\n" % n)
MAX_BYTES = 1024 * 1024
today = time.strftime("%Y-%m-%d")
today_file = os.path.join(log_folder, today + ".txt")
filler = "%s 00:00:00.000 Debug: an earlier flood\n" % today
missing = MAX_BYTES * 7 // 8 + 4096 - os.path.getsize(today_file)
with open(today_file, "a", encoding="utf-8") as f:
    f.write(filler * max(0, missing // len(filler)))
program.start({"ZEMBO_LOG_MAX_BYTES": str(MAX_BYTES)})
try:
    days = sorted(f for f in os.listdir(log_folder) if f.endswith(".txt"))
    print("day files kept: %d (of %d old ones and today's)" % (len(days), len(old_days)))
    check(days == old_days[-30:] + [today + ".txt"], "the 30 newest old days and today's kept: %d files" % len(days))

    # A remote client's lines: a browser's request closed, one after another.
    def http_request():
        client = Client(program.port, "127.0.0.2")
        client.sock.sendall(b"GET / HTTP/1.1\r\n")
        try:
            client.line()
        except (ConnectionError, OSError):
            pass
        client.close()
    http_request()
    told = 'showInfo: "The debug log of %s is full of lines about remote-control clients' % today
    check(program.wait_for_log(told), "the operator is told in a notice box that the log leaves lines out")
    check(not program.logged('showError: "The debug log of'), "the notice is not shown as an error")
    admin = program.admin_on_run_tab(project)
    before = program.start_run(admin)
    time.sleep(1)
    program.stop_run(admin, before)
    check(program.logged("Run STOP"), "Run STOP is logged")
    # Left out again: told once.
    http_request()
    time.sleep(2)
    check(since_start().count(told) == 1, "told once: %d" % since_start().count(told))
    check(program.logged("the share of remote-control clients"), "the day's file says where their lines stop")
    check(not program.logged("HTTP request from"), "the peer's lines were left out")
    admin.close()
finally:
    program.stop()

checks.finish("the remote control keeps the operator in and the log keeps his record")
