"""The remote control as a client on the network sees it: the real program
runs in a network namespace of this test's own, reached from a second one
over a veth pair (10.231.60.1 and .2, addresses that exist only inside the
two namespaces), and a loopback client runs beside it.

Without a remote password the network client may read but every command
that changes the dyno is refused with the reason; the loopback client keeps
control; the digest of the empty password opens nothing. A flood of
connections and garbage from the network leaves the loopback client served.
With a password set, the network client that sends its digest controls the
dyno as before.

Against hostile peers: a browser's request to the loopback port (a web page's
fetch) is closed at its first line and its body never runs; idle connections
from the network, however many addresses they come from, never lock this
machine out, nor do connections being closed after a request line (which
count towards the network's share until gone); reconnecting does not speed
up guessing, since the wait of a
PASSWD reply belongs to the address, right and wrong alike. Needs root
(namespaces); without it the test is skipped (exit 77) and says why."""
import ctypes
import hashlib
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import zembo_program  # noqa: E402

if os.geteuid() != 0:
    print("SKIP: network namespaces need root")
    sys.exit(77)

CLONE_NEWNET = 0x40000000
libc = ctypes.CDLL("libc.so.6", use_errno=True)
tag = "%d" % (os.getpid() % 100000)
SERVER_NS, CLIENT_NS = "zt60s" + tag, "zt60c" + tag
SERVER_IF, CLIENT_IF = "zs" + tag, "zc" + tag
SERVER_ADDRESS, CLIENT_ADDRESS = "10.231.60.1", "10.231.60.2"
# Further addresses of the client's namespace, for limits per address.
MORE_CLIENT_ADDRESSES = ["10.231.60.3", "10.231.60.4"]
MAX_CONNECTIONS = 8
home_ns = os.open("/proc/self/ns/net", os.O_RDONLY)


def ip(*args):
    subprocess.run(["ip", *args], check=True)


def enter(namespace):
    """Moves this thread into a namespace; sockets made now stay in it."""
    fd = home_ns if namespace is None else os.open("/run/netns/" + namespace, os.O_RDONLY)
    if libc.setns(fd, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "setns")
    if fd != home_ns:
        os.close(fd)


class RemoteClient(zembo_program.Client):
    """A client made inside a namespace."""

    def __init__(self, namespace, address, port, source=None):
        enter(namespace)
        try:
            self.sock = socket.create_connection((address, port), timeout=30 * zembo_program.SLOWED,
                                                 source_address=(source, 0) if source else None)
        finally:
            enter(None)
        self.timeout = 30 * zembo_program.SLOWED
        self.buffer = b""
        self.greeting = self.line()


def welcomed(*address):
    """Connects from the network until the server greets the connection:
    it frees a slot only once it has seen the connections before go, which
    a busy machine does late. The greeted client, or None."""
    clients = []

    def greeted():
        client = RemoteClient(*address)
        if client.greeting.startswith(b"HELLO"):
            clients.append(client)
            return True
        client.close()
        return False
    zembo_program.wait_for(greeted)
    return clients[0] if clients else None


def cleanup():
    for namespace in (SERVER_NS, CLIENT_NS):
        subprocess.run(["ip", "netns", "del", namespace], stderr=subprocess.DEVNULL)


cleanup()
ip("netns", "add", SERVER_NS)
ip("netns", "add", CLIENT_NS)
try:
    ip("link", "add", SERVER_IF, "netns", SERVER_NS, "type", "veth", "peer", "name", CLIENT_IF, "netns", CLIENT_NS)
    for namespace, interface, address in ((SERVER_NS, SERVER_IF, SERVER_ADDRESS),
                                          (CLIENT_NS, CLIENT_IF, CLIENT_ADDRESS)):
        ip("-n", namespace, "addr", "add", address + "/24", "dev", interface)
        ip("-n", namespace, "link", "set", interface, "up")
        ip("-n", namespace, "link", "set", "lo", "up")
    for address in MORE_CLIENT_ADDRESSES:
        ip("-n", CLIENT_NS, "addr", "add", address + "/24", "dev", CLIENT_IF)

    # The program in its namespace: "ip netns exec" becomes the program, so
    # the helper's SIGTERM reaches it.
    wrapper = os.path.join(tempfile.mkdtemp(), "zembo-in-netns")
    zembo_program.write(wrapper, '#!/bin/sh\nexec ip netns exec %s "%s" "$@"\n' % (SERVER_NS, sys.argv[1]))
    os.chmod(wrapper, 0o755)
    # The guesses' waits are judged in seconds: the program's own unit.
    program = zembo_program.Program(wrapper, env=zembo_program.REAL_PASSWORD_WAIT)
    checks = program.checks
    check = checks.check
    program.seed_settled_board()

    program.start()
    try:
        remote = RemoteClient(CLIENT_NS, SERVER_ADDRESS, program.port)
        local = RemoteClient(SERVER_NS, "127.0.0.1", program.port)
        check(remote.greeting.startswith(b"HELLO Zembo_"), "greeting on the network: %r" % remote.greeting)
        check(remote.ask(b"LIST-CHANNELS").startswith(b"LIST-CHANNELS "), "the network may read the channels")
        check(remote.ask(b"CHANNEL time").startswith(b"CHANNEL time "), "the network may read a value")
        refused = b"NOT-ADMIN no remote password is set: only this machine may control the dyno"
        for command in (b"START-STOP", b"SET MODE SPEED", b"SET TORQUE 0.5", b"STEP x UP", b"KEY F1 PRESS",
                        b"TAB RUN", b"ANALYZE", b"WRITE-CHANNEL I_x 1"):
            got = remote.ask(command)
            check(got == refused, "network %r without a password: %r" % (command, got))
        got = remote.ask(b"PASSWD " + hashlib.sha256(b"").hexdigest().encode())
        check(got == b"PASSWD NOK", "the empty password's digest: %r" % got)
        check(remote.ask(b"TAB RUN") == refused, "still refused after the empty digest")
        check(program.logged("Remote control password is empty"), "the log names the empty password")

        # This machine keeps control without a password.
        check(local.ask(b"TAB RUN") == b"OK", "loopback TAB RUN")
        got = local.ask(b"START-STOP")
        check(got != b"NOT-ADMIN" and not got.startswith(b"NOT-ADMIN"), "loopback START-STOP: %r" % got)

        # A flood of connections and garbage from the network.
        flood = []
        busy = 0
        for _ in range(20):
            try:
                client = RemoteClient(CLIENT_NS, SERVER_ADDRESS, program.port)
                if client.greeting.startswith(b"BUSY"):
                    busy += 1
                flood.append(client)
            except (ConnectionError, OSError):
                busy += 1
        check(busy > 0, "connections beyond the limit are turned away")
        for client in flood:
            try:
                client.sock.sendall(bytes(range(256)) * 8 + b"\n")
            except OSError:
                pass
        check(local.ask(b"OUTPUT-LABEL 0").startswith(b"OUTPUT-LABEL 0 "), "loopback served through the flood")
        for client in flood + [remote, local]:
            client.close()

        # Idle connections from the network: a few per address, and never
        # the last slot, so this machine always gets in.
        def connect_all(count, source):
            clients, refused = [], []
            for _ in range(count):
                client = RemoteClient(CLIENT_NS, SERVER_ADDRESS, program.port, source)
                (refused if client.greeting.startswith(b"BUSY") else clients).append(client)
            return clients, refused
        def loopback_welcome():
            probe = RemoteClient(SERVER_NS, "127.0.0.1", program.port)
            probe.close()
            return probe.greeting.startswith(b"HELLO")
        check(zembo_program.wait_for(loopback_welcome), "the flood's connections are released")
        idle, refused = connect_all(8, CLIENT_ADDRESS)
        check(len(idle) < 8 and refused and refused[0].greeting == b"BUSY too many connections from this address",
              "eight idle connections from one address: %d taken, refused with %r"
              % (len(idle), refused[0].greeting if refused else None))
        for source in MORE_CLIENT_ADDRESSES:
            more, more_refused = connect_all(8, source)
            idle += more
            refused += more_refused
        check(len(idle) < 8, "the network holds %d of 8 connections" % len(idle))
        local = RemoteClient(SERVER_NS, "127.0.0.1", program.port)
        if check(local.greeting.startswith(b"HELLO Zembo_"),
                 "loopback with the network's slots taken: %r" % local.greeting):
            check(local.ask(b"TAB RUN") == b"OK", "loopback controls with the network's slots taken")
        for client in idle + refused + [local]:
            client.close()

        # Connections being closed are the network's too: a peer that asks
        # for more than it reads, ends with a request line and never reads
        # holds its connection for a while after the close. However many it
        # makes, from one address or three, this machine gets its slot.
        check(zembo_program.wait_for(loopback_welcome), "the idle connections are released")
        # The network's own slots free as its closed connections end, which a
        # busy machine does later than the loopback's: the probe is welcomed
        # first (a refused one is closed by the server, its request reset).
        probe = welcomed(CLIENT_NS, SERVER_ADDRESS, program.port)
        check(probe is not None, "the network's idle connections are released")
        if probe is None:
            probe = RemoteClient(CLIENT_NS, SERVER_ADDRESS, program.port)
        reply_length = len(probe.ask(b"LIST-CHANNELS")) + 1
        probe.close()
        # Replies the client leaves unread below the server's limit (a megabyte).
        payload = b"LIST-CHANNELS\n" * (600 * 1024 // reply_length) + b"GET / HTTP/1.1\r\n"
        print("a closing peer: %d bytes of requests for %d KB of replies"
              % (len(payload), len(payload) // 14 * reply_length // 1024))
        hostile, busy_network = [], 0
        for source in [CLIENT_ADDRESS] + MORE_CLIENT_ADDRESSES:
            for _ in range(4):
                client = RemoteClient(CLIENT_NS, SERVER_ADDRESS, program.port, source)
                hostile.append(client)
                if client.greeting.startswith(b"BUSY"):
                    busy_network += 1
                    continue
                client.sock.sendall(payload)
        time.sleep(1)
        served = 0
        tries = 10
        for _ in range(tries):
            local = RemoteClient(SERVER_NS, "127.0.0.1", program.port)
            if local.greeting.startswith(b"HELLO") and local.ask(b"TAB RUN") == b"OK":
                served += 1
            local.close()
        print("loopback served %d of %d times beside closing connections of the network" % (served, tries))
        check(served == tries, "loopback served %d of %d times beside the network's closing connections"
              % (served, tries))
        check(busy_network >= 12 - (MAX_CONNECTIONS - 1),
              "the network's closing connections count towards its share: %d of 12 refused" % busy_network)
        for client in hostile:
            client.close()

        # A web page's fetch to this machine's port: its request line closes
        # the connection, and the body, a command, never runs.
        body = b"START-STOP\n"
        start_stops = program.log_text().count("Remote START-STOP")
        check(zembo_program.wait_for(loopback_welcome), "the idle connections are released")
        browser = RemoteClient(SERVER_NS, "127.0.0.1", program.port)
        check(browser.greeting.startswith(b"HELLO Zembo_"), "the browser's connection: %r" % browser.greeting)
        browser.sock.sendall(b"POST / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://example.invalid\r\n"
                             b"Content-Type: text/plain;charset=UTF-8\r\nContent-Length: %d\r\n\r\n"
                             % (program.port, len(body)) + body)
        try:
            browser.sock.settimeout(30 * zembo_program.SLOWED)
            answered = browser.sock.recv(4096)
        except ConnectionResetError:
            answered = b""
        check(answered == b"", "a browser's request gets no reply, its connection is closed: %r" % answered)
        browser.close()
        check(program.wait_for_log("Remote control: HTTP request from"), "the refused request is logged")
        time.sleep(1)
        check(program.log_text().count("Remote START-STOP") == start_stops, "the request's body did not run")
    finally:
        program.stop()

    # With a password: the network client that knows it controls the dyno.
    # A password whose raw digest holds a space and a CR byte: whole on its
    # line, so the raw form confirms it.
    password = next("net secret %d" % n for n in range(100000)
                    if {0x20, 0x0D} <= set(hashlib.sha256(b"net secret %d" % n).digest())
                    and 0x0A not in hashlib.sha256(b"net secret %d" % n).digest())
    program.seed_settled_board(password)
    program.start()
    try:
        remote = RemoteClient(CLIENT_NS, SERVER_ADDRESS, program.port)
        check(remote.ask(b"SET MODE SPEED") == b"NOT-ADMIN", "a password set: NOT-ADMIN as before")
        got = remote.ask(b"PASSWD " + hashlib.sha256(password.encode()).digest())
        check(got == b"PASSWD OK", "PASSWD from the network, a raw digest with a space and a CR: %r" % got)
        check(remote.ask(b"SET MODE SPEED") == b"OK", "the network controls with the password")
        check(remote.ask(b"TAB RUN") == b"OK", "TAB RUN with the password")
        remote.close()

        # Guessing from one address on three connections at once: the
        # replies come one wait after another, not all after one wait.
        guessers = [RemoteClient(CLIENT_NS, SERVER_ADDRESS, program.port, MORE_CLIENT_ADDRESSES[0])
                    for _ in range(3)]
        started = time.monotonic()
        for n, guesser in enumerate(guessers):
            guesser.sock.sendall(b"PASSWD " + hashlib.sha256(b"guess %d" % n).hexdigest().encode() + b"\n")
        replies = [guesser.line() for guesser in guessers]
        took = time.monotonic() - started
        check(replies == [b"PASSWD NOK"] * 3, "three guesses: %r" % replies)
        check(took >= 2.9, "three guesses from one address on three connections took %.1f s" % took)
        for guesser in guessers:
            guesser.close()
        # A new connection does not start afresh, and the right digest waits
        # as long as a wrong one.
        # (Once the server has seen the guessers go: until then their address is full.)
        again = welcomed(CLIENT_NS, SERVER_ADDRESS, program.port, MORE_CLIENT_ADDRESSES[0])
        check(again is not None, "the guessers' address is welcome again")
        started = time.monotonic()
        got = again.ask(b"PASSWD " + hashlib.sha256(password.encode()).digest())
        took = time.monotonic() - started
        check(got == b"PASSWD OK", "the right digest after three failures: %r" % got)
        check(took >= 1.9, "the right digest after three failures of its address waited %.1f s" % took)
        again.close()
    finally:
        program.stop()
finally:
    cleanup()

checks.finish("remote control from the network checked")
