#!/usr/bin/python3
"""A serial instrument at the far end of a pseudo-terminal, in a process of
its own, as an instrument is a device of its own: a machine that holds the
program under test back does not hold the instrument (stall.py leaves a
process with ZEMBO_STALL_PEER=1 in its environment running).

Prints the name of the terminal the program opens, then answers each command
(its bytes up to a CR) found in its replies, as the test sets them on the
standard input, one line each:

    reply COMMAND HEX        the reply to COMMAND (both in hexadecimal)
    framed N                 commands are N bytes each, without a CR (a binary
                             protocol's requests, a Modbus RTU read's 8)
    timing HEAD AT REST      the first HEAD bytes of every reply AT ms after
                             its command came, the rest REST ms after them
    delay COMMAND AT         the whole reply to COMMAND (hexadecimal) AT ms
                             after it came, whatever the timing says
    quit

A command without a reply is never answered. Each line is acknowledged with
"ok" once it holds.
"""
import heapq
import os
import select
import sys
import time
import tty


def main():
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    # The program opens the terminal by name; this process's own end of it
    # would keep it open after the program closed it.
    os.close(slave)
    replies = {}
    delays = {}
    head_bytes, head_at_ms, rest_ms = 64, 0, 0
    frame = 0
    pending = b''
    scheduled = []  # (monotonic time, order, bytes)
    order = 0
    control = sys.stdin.buffer.raw
    lines = b''
    while True:
        now = time.monotonic()
        while scheduled and scheduled[0][0] <= now:
            os.write(master, heapq.heappop(scheduled)[2])
        timeout = max(0.0, scheduled[0][0] - now) if scheduled else None
        ready, _, _ = select.select([master, control], [], [], timeout)
        if control in ready:
            got = os.read(control.fileno(), 4096)
            if not got:
                return 0
            lines += got
            while b'\n' in lines:
                line, lines = lines.split(b'\n', 1)
                words = line.split()
                if not words:
                    continue
                if words[0] == b'quit':
                    return 0
                if words[0] == b'reply':
                    command = bytes.fromhex(words[1].decode())
                    replies[command] = bytes.fromhex(words[2].decode()) if len(words) > 2 else b''
                elif words[0] == b'framed':
                    frame = int(words[1])
                elif words[0] == b'delay':
                    delays[bytes.fromhex(words[1].decode())] = int(words[2])
                elif words[0] == b'timing':
                    head_bytes, head_at_ms, rest_ms = (int(w) for w in words[1:4])
                print('ok', flush=True)
        if master in ready:
            try:
                pending += os.read(master, 4096)
            except OSError:
                # No program has the terminal open (yet, or any more).
                time.sleep(0.002)
                continue
            while (len(pending) >= frame) if frame else (b'\r' in pending):
                if frame:
                    command, pending = pending[:frame], pending[frame:]
                else:
                    command, pending = pending.split(b'\r', 1)
                reply = replies.get(command)
                if reply is None:
                    continue
                if command in delays:
                    at = time.monotonic() + delays[command] / 1000.0
                    heapq.heappush(scheduled, (at, order, reply))
                    order += 1
                    continue
                at = time.monotonic() + head_at_ms / 1000.0
                heapq.heappush(scheduled, (at, order, reply[:head_bytes]))
                order += 1
                if len(reply) > head_bytes:
                    heapq.heappush(scheduled, (at + rest_ms / 1000.0, order, reply[head_bytes:]))
                    order += 1


if __name__ == '__main__':
    sys.exit(main())
