"""The remote control as a client on the network sees it: the real program
runs in a network namespace of this test's own, reached from a second one
over a veth pair (10.231.60.1 and .2, addresses that exist only inside the
two namespaces), and a loopback client runs beside it.

Without a remote password the network client may read but every command
that changes the dyno is refused with the reason; the loopback client keeps
control; the digest of the empty password opens nothing. A flood of
connections and garbage from the network leaves the loopback client served.
With a password set, the network client that sends its digest controls the
dyno as before. Needs root (namespaces); without it the test is skipped
(exit 77) and says why."""
import ctypes
import hashlib
import os
import socket
import subprocess
import sys
import tempfile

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

    def __init__(self, namespace, address, port):
        enter(namespace)
        try:
            self.sock = socket.create_connection((address, port), timeout=30)
        finally:
            enter(None)
        self.timeout = 30
        self.buffer = b""
        self.greeting = self.line()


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

    # The program in its namespace: "ip netns exec" becomes the program, so
    # the helper's SIGTERM reaches it.
    wrapper = os.path.join(tempfile.mkdtemp(), "zembo-in-netns")
    zembo_program.write(wrapper, '#!/bin/sh\nexec ip netns exec %s "%s" "$@"\n' % (SERVER_NS, sys.argv[1]))
    os.chmod(wrapper, 0o755)
    program = zembo_program.Program(wrapper)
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
    finally:
        program.stop()

    # With a password: the network client that knows it controls the dyno.
    password = zembo_program.password_for_one_word("net secret")
    program.seed_settled_board(password)
    program.start()
    try:
        remote = RemoteClient(CLIENT_NS, SERVER_ADDRESS, program.port)
        check(remote.ask(b"SET MODE SPEED") == b"NOT-ADMIN", "a password set: NOT-ADMIN as before")
        got = remote.ask(b"PASSWD " + hashlib.sha256(password.encode()).digest())
        check(got == b"PASSWD OK", "PASSWD from the network: %r" % got)
        check(remote.ask(b"SET MODE SPEED") == b"OK", "the network controls with the password")
        check(remote.ask(b"TAB RUN") == b"OK", "TAB RUN with the password")
        remote.close()
    finally:
        program.stop()
finally:
    cleanup()

checks.finish("remote control from the network checked")
