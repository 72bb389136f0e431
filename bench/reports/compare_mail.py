"""Mails a 200 MB run file to aiosmtpd (plain connection, no login, kept by
nobody) with our client (bench_mail) and with Python's smtplib, in the same
run, and prints throughput and peak memory growth of both and their ratios.
Usage: compare_mail.py <bench_mail> <smtp_peer.py>"""
import email.message
import os
import re
import smtplib
import subprocess
import sys
import tempfile
import time

SIZE = 200 * 2**20


def status_kib(field):
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])
    return -1


def reset_peak():
    with open('/proc/self/clear_refs', 'w') as f:
        f.write('5')


def smtplib_send(port, path):
    reset_peak()
    base = status_kib('VmRSS:')
    start = time.perf_counter()
    message = email.message.EmailMessage()
    message['From'] = 'bench@example.org'
    message['To'] = 'you@example.org'
    message['Subject'] = 'Run file'
    message.set_content('<p>The run file.</p>\n', subtype='html')
    with open(path, 'rb') as f:
        message.add_attachment(f.read(), maintype='application', subtype='x-hdf5',
                               filename=os.path.basename(path))
    with smtplib.SMTP('127.0.0.1', port) as client:
        client.send_message(message)
    seconds = time.perf_counter() - start
    return seconds, status_kib('VmHWM:') - base


def main():
    ours_program, peer_script = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, 'run-200MB.h5')
        with open(path, 'wb') as f:
            for _ in range(SIZE // 2**20):
                f.write(os.urandom(2**20))
        peer = subprocess.Popen(['/usr/bin/python3', peer_script, 'serve', 'plain', '-', '-'],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = int(peer.stdout.readline().split()[1])
            out = subprocess.run([ours_program, str(port), path], check=True, capture_output=True,
                                 text=True).stdout
            print(out, end='')
            match = re.search(r'^ours seconds ([0-9.]+) growth_kib (-?[0-9]+)$', out, re.M)
            ours_seconds, ours_kib = float(match.group(1)), int(match.group(2))
            theirs_seconds, theirs_kib = smtplib_send(port, path)
        finally:
            peer.stdin.close()
            peer.wait()
    mib = SIZE / 2**20
    print(f'smtplib: {mib:.0f} MiB file sent in {theirs_seconds:.2f} s ({mib / theirs_seconds:.1f} MiB/s), '
          f'peak memory growth {theirs_kib / 1024:.1f} MiB')
    print(f'throughput ratio ours / smtplib: {theirs_seconds / ours_seconds:.2f}')
    print(f'peak memory growth ratio ours / smtplib: {max(ours_kib, 1) / max(theirs_kib, 1):.3f}')


if __name__ == '__main__':
    main()
