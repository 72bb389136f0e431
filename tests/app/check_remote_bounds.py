"""The remote control against peers that try to hold it or to fill the disk,
through the real program on loopback (127.0.0.2 and .3 are further addresses
of this machine: they share its password record and its slots).

- Replies before a closing line are sent: a command followed by a line of an
  HTTP request, or by a line too long, gets its reply before the close.
- Refusals do not fill the log: a flood of refused connections and of lines
  too long logs a few lines, and the counts of what was left out add up to
  exactly what was refused.
- Silent connections are closed whatever their rights (without a password
  every loopback client has them), but for the oldest loopback one with
  rights, which stays for the operator; a new loopback client then gets in.
- Guesses cannot lock the operator out: wrong passwords sent on connections
  that close at once cost the operator nothing, and with an address whose
  failures have grown and guesses waiting on open connections the operator's
  wait, as the server logs it, stays at the longest single delay, and his
  answer comes before a guesser's second further refusal.

The program's time-outs are shortened through its test switches (the idle
time-out, how often it logs a kind of refusal, the unit of the password
delay); every check waits for events."""
import hashlib
import os
import re
import select
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402

program = zembo_program.Program(sys.argv[1])
checks = program.checks
check = checks.check
MAX_CONNECTIONS = 8
# Connections the server refused ("BUSY"), as the clients saw them.
busy_seen = [0]


class Client(zembo_program.Client):
    """A remote-control connection from one loopback address."""

    def __init__(self, port, source="127.0.0.1", timeout=zembo_program.EVENT):
        self.timeout = timeout * zembo_program.SLOWED
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=self.timeout, source_address=(source, 0))
        self.buffer = b""
        self.greeting = self.line()
        if self.greeting.startswith(b"BUSY"):
            busy_seen[0] += 1

    def closed(self, timeout=None):
        """True when the server closes the connection within `timeout` (the
        connection's own limit when None); the lines it sent before are kept
        in `rest`."""
        self.sock.settimeout(timeout or self.timeout)
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return True
                self.buffer += chunk
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False


def welcome(source="127.0.0.1"):
    """A connection that got in (the server may still be freeing slots)."""
    got = []

    def attempt():
        client = Client(program.port, source)
        if client.greeting.startswith(b"HELLO"):
            got.append(client)
            return True
        client.close()
        return False
    return got[0] if zembo_program.wait_for(attempt) else None


def left_out(label):
    """How many of a kind the log left out, by its notes."""
    return sum(int(n) for n in re.findall(r"(\d+) more %s not logged" % re.escape(label),
                                          program.log_text()[program.log_start:]))


def logged_count(pattern):
    return len(re.findall(pattern, program.log_text()[program.log_start:]))


# ---------------------------------------------------------------- without a password
program.seed_settled_board()
# Each kind of refusal is logged at most once in this while (ten seconds on a
# board): what was left out is noted once it is over.
NOTE_S = 2
# The held connections stay through the flood however slow it is.
program.start({"ZEMBO_REMOTE_IDLE_MS": "3600000", "ZEMBO_REMOTE_NOTE_MS": str(NOTE_S * 1000)})
try:
    # Replies before a closing line are written before the close.
    for what, closing in (("an HTTP request line", b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                          ("a line too long", b"x" * (70 * 1024))):
        client = welcome()
        client.sock.sendall(b"LIST-CHANNELS\nOUTPUT-LABEL 0\n" + closing)
        check(client.closed(), "the connection is closed at %s" % what)
        lines = client.buffer.split(b"\n")
        check(len(lines) == 3 and lines[0].startswith(b"LIST-CHANNELS ")
              and lines[1].startswith(b"OUTPUT-LABEL ") and lines[2] == b"",
              "the replies before %s: %r" % (what, [line[:40] for line in lines]))
        client.close()

    # A flood: every slot held, then connection after connection refused,
    # and connections closed for a line too long.
    held = [welcome() for _ in range(MAX_CONNECTIONS)]
    check(all(held), "eight connections held")
    before_refused = logged_count(r"Remote control: connection from \S+ refused")
    before_long = logged_count(r"Remote control: line longer than \d+ bytes")
    busy_before = busy_seen[0]
    started = time.monotonic()
    for _ in range(400):
        client = Client(program.port, "127.0.0.2")
        check(client.greeting == b"BUSY too many connections", "refused: %r" % client.greeting)
        client.close()
    for client in held:
        client.close()
    long_lines = 0
    for _ in range(120):
        client = welcome("127.0.0.3")
        client.sock.sendall(b"y" * (70 * 1024))
        if check(client.closed(), "a line too long closes its connection"):
            long_lines += 1
        client.close()
    took = time.monotonic() - started
    refusals = busy_seen[0] - busy_before
    # Each kind logs its first line of a while in full and counts the rest;
    # what was left out is noted with the next line or after the while.
    one_by_one = logged_count(r"Remote control: connection from \S+ refused") - before_refused
    long_logged = logged_count(r"Remote control: line longer than \d+ bytes") - before_long
    check(zembo_program.wait_for(lambda: one_by_one + left_out("refused connection(s)") >= refusals
                                 and logged_count(r"Remote control: line longer than \d+ bytes") - before_long
                                 + left_out("connection(s) closed for a line too long") >= long_lines),
          "the notes of what was left out come")
    one_by_one = logged_count(r"Remote control: connection from \S+ refused") - before_refused
    long_logged = logged_count(r"Remote control: line longer than \d+ bytes") - before_long
    check(one_by_one + left_out("refused connection(s)") == refusals,
          "refusals logged %d + left out %d = %d" % (one_by_one, left_out("refused connection(s)"), refusals))
    check(long_logged + left_out("connection(s) closed for a line too long") == long_lines,
          "lines too long logged %d + left out %d = %d"
          % (long_logged, left_out("connection(s) closed for a line too long"), long_lines))
    # A line of each kind at most once a while, and the first at once.
    bound = 2 + int(took / NOTE_S)
    check(one_by_one <= bound, "%d refusals logged one by one in %.0f s" % (one_by_one, took))
    check(long_logged <= bound, "%d lines too long logged one by one in %.0f s" % (long_logged, took))
finally:
    program.stop()

# ---------------------------------------------------------------- idle connections, every one with rights
program.start({"ZEMBO_REMOTE_IDLE_MS": "1500"})
try:
    silent = [welcome() for _ in range(MAX_CONNECTIONS)]
    check(all(silent), "eight silent loopback connections")
    # The oldest stays for the operator; the others are closed.
    end = time.monotonic() + zembo_program.EVENT * zembo_program.SLOWED
    closed = [client.closed(max(0.1, end - time.monotonic())) for client in silent[1:]]
    check(all(closed), "silent loopback connections with rights closed: %r" % closed)
    check(silent[0].ask(b"TAB RUN") == b"OK", "the oldest loopback connection stays and controls")
    newcomer = welcome()
    check(newcomer is not None and newcomer.ask(b"TAB RUN") == b"OK", "a new loopback client gets in")
    check(program.wait_for_log("silent for"), "the idle close is logged")
    for client in silent + [newcomer]:
        if client:
            client.close()
finally:
    program.stop()

# ---------------------------------------------------------------- password guesses
password = zembo_program.password_for_one_word("bounded")
digest = hashlib.sha256(password.encode()).digest()
program.seed_settled_board(password)
UNIT_MS = 50
# The longest wait of any reply: sixty units.
CAP_MS = 60 * UNIT_MS
program.start({"ZEMBO_REMOTE_PASSWORD_DELAY_MS": str(UNIT_MS)})
try:
    def wrong(n):
        return b"PASSWD " + hashlib.sha256(b"guess %d" % n).hexdigest().encode()

    def closers(count, source="127.0.0.2"):
        """Connections that each send a wrong password and close at once."""
        sent = 0
        while sent < count:
            client = Client(program.port, source)
            if client.greeting.startswith(b"HELLO"):
                client.sock.sendall(wrong(sent) + b"\n")
                sent += 1
            client.close()

    def confirmations():
        return [int(ms) for ms in re.findall(r"password confirmed for \S+ after a wait of (\d+) ms",
                                             program.log_text()[program.log_start:])]

    # Guesses on closed connections cost the operator nothing. A loaded
    # machine may judge the operator's line before the program has read the
    # last few closes (their guesses still open as far as it knows): the
    # operator then waits for those once, and a second login, after the
    # closes were read, must wait one unit. Waits never given back would
    # hold every login.
    closers(30)
    for attempt in range(1, 4):
        operator = welcome()
        operator.sock.sendall(b"PASSWD " + digest + b"\n")
        try:
            got = operator.line(timeout=20 * CAP_MS / 1000 * zembo_program.SLOWED)
        except socket.timeout:
            got = None
        check(got == b"PASSWD OK", "the operator's password after 30 guesses on closed connections: %r" % got)
        check(zembo_program.wait_for(lambda: len(confirmations()) == attempt), "the confirmation is logged")
        operator.close()
        if confirmations()[-1:] == [UNIT_MS]:
            break
    check(confirmations()[-1:] == [UNIT_MS],
          "the operator waited one unit, not the closed connections' waits: %r ms" % confirmations())
    logins = len(confirmations())

    # An address whose failures have grown, so that each wait is the longest,
    # and six guesses waiting for their replies on open connections: one
    # after another they would hold the operator for seven of the longest.
    guesser = welcome("127.0.0.3")
    for n in range(8):
        got = guesser.ask(wrong(1000 + n))
        check(got == b"PASSWD NOK", "guess %d: %r" % (n, got))
    holders = [welcome("127.0.0.2") for _ in range(6)]
    for n, holder in enumerate(holders):
        holder.sock.sendall(wrong(3000 + n) + b"\n")
    operator = welcome()
    operator.sock.sendall(b"PASSWD " + digest + b"\n")
    # The guesser goes on, one guess after the other's reply.
    guesser.sock.sendall(wrong(2000) + b"\n")
    refusals_before = 0
    answer = None
    end = time.monotonic() + 20 * CAP_MS / 1000 * zembo_program.SLOWED
    n = 2001
    while answer is None and time.monotonic() < end:
        readable, _, _ = select.select([operator.sock, guesser.sock], [], [], 1)
        if operator.sock in readable:
            answer = operator.line()
        elif guesser.sock in readable:
            check(guesser.line() == b"PASSWD NOK", "the guesser's refusal")
            refusals_before += 1
            guesser.sock.sendall(wrong(n) + b"\n")
            n += 1
    check(answer == b"PASSWD OK", "the operator's password while the guesser goes on: %r" % answer)
    check(refusals_before <= 1,
          "the operator's answer came after %d further refusals of the guesser" % refusals_before)
    check(zembo_program.wait_for(lambda: len(confirmations()) == logins + 1), "the next confirmation is logged")
    for holder in holders:
        check(holder.line() == b"PASSWD NOK", "a holder's refusal")
        holder.close()
    check(all(ms <= CAP_MS for ms in confirmations()), "confirmations waited at most %d ms: %r"
          % (CAP_MS, confirmations()))
    waits = [int(ms) for ms in re.findall(r"wrong password from \S+ .*after a wait of (\d+) ms",
                                          program.log_text()[program.log_start:])]
    check(waits and max(waits) <= CAP_MS, "the wrong passwords' logged waits: %r" % waits)
    operator.close()
    guesser.close()
finally:
    program.stop()

checks.finish("the remote control bounded in time and disk")
