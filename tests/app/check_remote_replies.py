"""Every command gets its reply, and no local program without the password
keeps the operator out, through the real program on loopback.

- A one-shot client that half-closes after its lines (shutdown(SHUT_WR), as
  "nc -N" does) still reads: each line gets its reply, those the RUN panel or
  the absorber panel answer included, and what it asked takes effect.
- A line over the length limit closes its connection after the replies to
  the lines before it, which reach the client before the close.
- With a password set, local connections closed as soon as made (a reset
  included), and eight local connections without rights that keep talking,
  do not keep the operator out, and three of them guessing so that the loopback's password
  wait passes the grace do not close his login before its reply.

The program's time-outs are shortened through its test switches; every check
waits for events."""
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
LIMIT = zembo_program.EVENT * zembo_program.SLOWED
MAX_CONNECTIONS = 8


def one_shot(port, data):
    """Sends `data`, half-closes, and returns every line until the server
    closes (None for a reset)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=LIMIT)
    try:
        sock.sendall(data)
        sock.shutdown(socket.SHUT_WR)
        received = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            received += chunk
    except ConnectionResetError:
        return None
    finally:
        sock.close()
    return received.split(b"\n")[1:-1]  # without the greeting and the empty rest


# ---------------------------------------------------------------- half-closed clients
program.seed_settled_board()
program.start_and_stop()
project = program.add_active_project()
program.start()
try:
    check(program.wait_for_log("Active project %d" % project), "project active at start")
    tries, answered = 100, 0
    for _ in range(tries):
        lines = one_shot(program.port, b"CHANNEL time\n")
        answered += 1 if lines and lines[0].startswith(b"CHANNEL time ") else 0
    print("half-closed CHANNEL requests answered: %d of %d" % (answered, tries))
    check(answered == tries, "%d of %d half-closed CHANNEL requests answered" % (answered, tries))

    # Lines the panels answer, one after another, and lines after them.
    lines = one_shot(program.port, b"TAB RUN\nSET MODE SPEED\nCHANNEL brakeControlMode\nSET MODE BRAKE-OFF\n"
                                   b"CHANNEL brakeControlMode\n")
    print("half-closed, five lines: %r" % lines)
    check(lines == [b"OK", b"OK", b"CHANNEL brakeControlMode 3", b"OK", b"CHANNEL brakeControlMode 0"],
          "five lines half-closed, five replies in order: %r" % lines)
    for word, started in ((b"START", "Run START"), (b"STOP", "Run STOP")):
        lines = one_shot(program.port, b"START-STOP\n")
        check(lines == [b"OK"], "half-closed START-STOP (%s): %r" % (word.decode(), lines))
        check(program.wait_for_log(started), "%s logged" % started)

    # A line over the limit: the reply to the line before it comes first.
    tries, answered = 20, 0
    for _ in range(tries):
        sock = socket.create_connection(("127.0.0.1", program.port), timeout=LIMIT)

        def flood(sock=sock):
            # A client that goes on sending: its bytes wait unread when the server closes.
            try:
                sock.sendall(b"CHANNEL time\n" + b"x" * (1024 * 1024))
            except OSError:
                pass
        sender = threading.Thread(target=flood)
        sender.start()
        # The client reads once it has sent all or the server has closed: what
        # was sent to it must still be there.
        sender.join()
        try:
            received = b""
            while b"\nCHANNEL time " not in received or not received.endswith(b"\n"):
                chunk = sock.recv(65536)
                if not chunk:
                    break
                received += chunk
            answered += 1 if b"\nCHANNEL time " in received else 0
        except ConnectionResetError:
            pass
        finally:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
    print("replies before a line too long: %d of %d" % (answered, tries))
    check(answered == tries, "the reply before a line too long came %d of %d times" % (answered, tries))
finally:
    program.stop()

# ---------------------------------------------------------------- local holders without the password
password = zembo_program.password_for_one_word("operator")
digest = hashlib.sha256(password.encode()).digest()
program.seed_settled_board(password)
# A silent connection yields after a quarter of the idle time: two seconds.
program.start({"ZEMBO_REMOTE_IDLE_MS": "8000", "ZEMBO_REMOTE_PASSWORD_DELAY_MS": "100", "ZEMBO_REMOTE_NOTE_MS": "100"})
try:
    stop = threading.Event()
    guessing = threading.Event()
    talked = [0]

    def hold(number):
        """One of eight local programs without the password: asks for a
        channel every second (three of them guess the password instead once
        `guessing` is set), and reconnects at once when closed."""
        guess = 0
        while not stop.is_set():
            try:
                sock = socket.create_connection(("127.0.0.1", program.port), timeout=LIMIT)
            except OSError:
                time.sleep(0.05)
                continue
            try:
                buffer = b""
                while not stop.is_set():
                    if guessing.is_set() and number < 3:
                        guess += 1
                        sock.sendall(b"PASSWD " + hashlib.sha256(b"guess %d %d" % (number, guess)).hexdigest().encode()
                                     + b"\n")
                    else:
                        sock.sendall(b"CHANNEL time\n")
                    while buffer.count(b"\n") < 2 and not stop.is_set():
                        chunk = sock.recv(4096)
                        if not chunk or chunk.startswith(b"BUSY"):
                            raise ConnectionError("closed")
                        buffer += chunk
                    buffer = buffer.split(b"\n", 1)[1]
                    talked[0] += 1
                    stop.wait(1)
            except (OSError, ConnectionError):
                pass
            finally:
                sock.close()

    # Local programs that connect and close at once, without end: the
    # operator is greeted every time. Half of them close once the greeting
    # has come, unread, as a port probe does: that resets the connection,
    # and a reset the server has not read yet must free the slot as a
    # plain close does. They are one fewer than the slots, so a slot is
    # always free but for those held by connections already closed: the
    # operator kept out is a slot kept for a client that has gone. (Eight
    # of them could each be connected, not yet closed, in the moment the
    # operator comes, and then hold their slots as any client that has
    # just come does.)
    closed = [0]

    def close_at_once(after_greeting):
        while not stop.is_set():
            try:
                sock = socket.create_connection(("127.0.0.1", program.port), timeout=LIMIT,
                                                source_address=("127.0.0.2", 0))
                if after_greeting:
                    select.select([sock], [], [], LIMIT)
                sock.close()
                closed[0] += 1
            except OSError:
                pass
    closers = [threading.Thread(target=close_at_once, args=(n % 2 == 0,)) for n in range(MAX_CONNECTIONS - 1)]
    for closer in closers:
        closer.start()
    check(zembo_program.wait_for(lambda: closed[0] >= 100), "the closers connect")
    tries, greeted, kept_out = 300, 0, []
    for _ in range(tries):
        try:
            client = zembo_program.Client(program.port)
            if client.greeting.startswith(b"HELLO"):
                greeted += 1
            else:
                kept_out.append(client.greeting)
            client.close()
        except (OSError, ConnectionError) as error:
            kept_out.append(repr(error).encode())
    stop.set()
    for closer in closers:
        closer.join()
    stop.clear()
    print("the operator greeted %d of %d times among %d connections closed at once; instead: %r"
          % (greeted, tries, closed[0], kept_out[:5]))
    check(greeted == tries, "the operator greeted %d of %d times among connections closed at once" % (greeted, tries))

    # A one-shot client with the password: its login, then its command.
    lines = one_shot(program.port, b"PASSWD " + digest + b"\nTAB RUN\n")
    check(lines == [b"PASSWD OK", b"OK"], "half-closed after PASSWD and a command: %r" % lines)

    holders = [threading.Thread(target=hold, args=(n,)) for n in range(MAX_CONNECTIONS)]
    for holder in holders:
        holder.start()
    check(zembo_program.wait_for(lambda: talked[0] >= 3 * MAX_CONNECTIONS), "the holders talk")

    def operator_login():
        """The operator's client: the password, then a command. The reply to
        each, or what came instead."""
        sock = socket.create_connection(("127.0.0.1", program.port), timeout=LIMIT)
        client = zembo_program.Client.__new__(zembo_program.Client)
        client.sock, client.timeout, client.buffer = sock, LIMIT, b""
        try:
            greeting = client.line()
            if not greeting.startswith(b"HELLO"):
                return greeting
            started = time.monotonic()
            reply = client.ask(b"PASSWD " + digest)
            waited = time.monotonic() - started
            if reply != b"PASSWD OK":
                return reply
            return b"%s after %.1f s" % (client.ask(b"TAB RUN"), waited)
        except (OSError, ConnectionError) as error:
            return str(error).encode()
        finally:
            sock.close()

    for what, tries in (("talking", 10), ("three guessing", 3)):
        if what == "three guessing":
            guessing.set()
            # The loopback's wait past the two seconds of grace.
            def longest_wait():
                waits = re.findall(r"wrong password from \S+ answered after a wait of (\d+) ms", program.start_log())
                return max([int(w) for w in waits] or [0])
            check(zembo_program.wait_for(lambda: longest_wait() >= 2500, 2 * LIMIT),
                  "the guessers made the wait long: %d ms" % longest_wait())
        replies = [operator_login() for _ in range(tries)]
        served = sum(1 for r in replies if r.startswith(b"OK after"))
        print("the operator among eight local holders (%s): in %d of %d: %r" % (what, served, tries, replies))
        check(served == tries, "the operator got in %d of %d times among holders %s" % (served, tries, what))
    stop.set()
    for holder in holders:
        holder.join()
finally:
    program.stop()

checks.finish("every command gets its reply and the operator gets in")
