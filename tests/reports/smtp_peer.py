#!/usr/bin/python3
"""An SMTP peer for the mail tests, made of Debian's aiosmtpd, and the checks
of what it received, made of Python's email package.

  smtp_peer.py certs DIR
      A test certificate authority (DIR/ca.pem) and a server certificate for
      127.0.0.1 and localhost signed by it (DIR/server.pem, DIR/server.key).
  smtp_peer.py serve MODE CERTDIR OUTDIR [USER PASSWORD]
      MODE is plain, smtps (TLS from the first byte) or starttls (the server
      refuses mail until STARTTLS). With USER, logging in (LOGIN or PLAIN) is
      required. Prints "ready PORT" once it listens; stops when standard input
      closes. Every message becomes OUTDIR/N.eml (the DATA bytes as received,
      the dot-stuffing undone) and OUTDIR/N.json (envelope, login mechanism,
      whether the session was encrypted); OUTDIR "-" keeps nothing.
  smtp_peer.py starttls-inject CERTDIR OUTDIR
      A scripted server that sends a forged reply in clear text right after
      its go-ahead for STARTTLS, then goes encrypted and answers the second
      EHLO. OUTDIR/lines.txt gets the client's lines as read.
  smtp_peer.py check EML JSON ATTACHMENT NAME SENDER TO BCC MODE MECHANISM
      Exits non-zero with the reason when the message is not as sent
      (BCC "-": none was sent).
  smtp_peer.py check-stock-body EML CUSTOMER TYPE ID MAKE MODEL SERIES YEAR ENGINE GEARBOX NOTE
      Exits non-zero with the reason when the HTML body is not the stock
      template filled with these values: the greeting, the vehicle table of
      eight rows in its order, the regards, the shaded rows, no tag left.
"""
import asyncio
import email
import email.policy
import email.utils
import hashlib
import json
import os
import socket
import ssl
import subprocess
import sys


def make_certs(folder):
    def openssl(*args):
        subprocess.run(['openssl', *args], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
            '-keyout', 'ca.key', '-out', 'ca.pem', '-subj', '/CN=Zembo test CA',
            '-addext', 'basicConstraints=critical,CA:TRUE',
            '-addext', 'keyUsage=critical,keyCertSign,cRLSign')
    openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key',
            '-out', 'server.csr', '-subj', '/CN=127.0.0.1')
    with open(os.path.join(folder, 'server.ext'), 'w') as ext:
        ext.write('subjectAltName=IP:127.0.0.1,DNS:localhost\n'
                  'basicConstraints=CA:FALSE\n'
                  'extendedKeyUsage=serverAuth\n')
    openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key',
            '-CAcreateserial', '-days', '2', '-out', 'server.pem', '-extfile', 'server.ext')


def serve(mode, certdir, outdir, user=None, password=None):
    import logging
    import warnings
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult, LoginPassword
    warnings.simplefilter('ignore')
    logging.getLogger('mail.log').setLevel(logging.ERROR)

    context = None
    if mode in ('smtps', 'starttls'):
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(os.path.join(certdir, 'server.pem'), os.path.join(certdir, 'server.key'))
    mechanisms = {}

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        if ok:
            mechanisms[id(session)] = mechanism
        return AuthResult(success=ok)

    class Handler:
        count = 0

        async def handle_DATA(self, server, session, envelope):
            Handler.count += 1
            if outdir == '-':
                return '250 OK'
            base = os.path.join(outdir, str(Handler.count))
            with open(base + '.eml', 'wb') as f:
                f.write(envelope.original_content)
            with open(base + '.json', 'w') as f:
                json.dump({'mail_from': envelope.mail_from, 'rcpt_tos': envelope.rcpt_tos,
                           'mechanism': mechanisms.get(id(session)),
                           'encrypted': server.transport.get_extra_info('ssl_object') is not None}, f)
            return '250 OK'

    probe = socket.socket()
    probe.bind(('127.0.0.1', 0))
    port = probe.getsockname()[1]
    probe.close()
    kwargs = {'data_size_limit': 0}
    if user is not None:
        # aiosmtpd counts only STARTTLS as encryption; on SMTPS the whole
        # session already is.
        kwargs.update(authenticator=authenticator, auth_required=True,
                      auth_require_tls=mode == 'starttls')
    if mode == 'starttls':
        kwargs.update(tls_context=context, require_starttls=True)
    controller = Controller(Handler(), hostname='127.0.0.1', port=port,
                            ssl_context=context if mode == 'smtps' else None, **kwargs)
    controller.start()
    print('ready', port, flush=True)
    sys.stdin.read()
    controller.stop()


def starttls_inject(certdir, outdir):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(certdir, 'server.pem'), os.path.join(certdir, 'server.key'))
    log = open(os.path.join(outdir, 'lines.txt'), 'w')

    async def session(reader, writer):
        async def line():
            raw = await reader.readline()
            text = raw.decode(errors='replace').rstrip('\r\n')
            if raw:
                log.write(text + '\n')
            log.flush()
            return text
        writer.write(b'220 ready\r\n')
        await line()
        writer.write(b'250-scripted\r\n250 STARTTLS\r\n')
        await line()
        # Both in one write: the forged line travels in clear text behind
        # the go-ahead and must not be read as the answer to the next EHLO.
        writer.write(b'220 go ahead\r\n535 5.7.0 forged\r\n')
        await writer.drain()
        await writer.start_tls(context)
        await line()
        writer.write(b'250 encrypted\r\n')
        await writer.drain()
        while await line():
            writer.write(b'221 bye\r\n')
            await writer.drain()
        writer.close()

    async def main():
        server = await asyncio.start_server(session, '127.0.0.1', 0)
        print('ready', server.sockets[0].getsockname()[1], flush=True)
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
        server.close()

    asyncio.run(main())


def check(eml, meta, attachment, name, sender, to, bcc, mode, mechanism):
    raw = open(eml, 'rb').read()
    info = json.load(open(meta))
    # The wire form: CR LF line ends only, no line over 998 octets, the
    # dot line intact (the peer has undone the dot-stuffing).
    assert b'\r' not in raw.replace(b'\r\n', b'') and b'\n' not in raw.replace(b'\r\n', b''), 'bare CR or LF'
    longest = max(len(line) for line in raw.split(b'\r\n'))
    assert longest <= 998, f'line of {longest} octets'
    m = email.message_from_bytes(raw, policy=email.policy.default)
    for header in ('From', 'To', 'Subject', 'Date', 'Message-ID'):
        assert len(m.get_all(header, [])) == 1, f'{header} {m.get_all(header)}'
    assert m['From'].addresses[0].addr_spec == sender, m['From']
    assert [a.addr_spec for a in m['To'].addresses] == [to], m['To']
    assert m['Date'].datetime is not None, m['Date']
    if bcc != '-':
        assert bcc.encode() not in raw, 'Bcc address in the message'
    assert m.get_content_type() == 'multipart/related', m.get_content_type()
    html = [p for p in m.walk() if p.get_content_type() == 'text/html']
    assert len(html) == 1, 'one text/html part'
    text = html[0].get_content()
    assert '\n.starts with a dot\n' in text.replace('\r\n', '\n'), 'dot line'
    parts = list(m.iter_attachments())
    assert len(parts) == 1, f'{len(parts)} attachments'
    assert parts[0].get_filename() == name, parts[0].get_filename()
    want = open(attachment, 'rb').read()
    got = parts[0].get_content()
    assert hashlib.sha256(got).hexdigest() == hashlib.sha256(want).hexdigest(), 'attachment differs'
    assert info['mail_from'] == sender, info
    assert sorted(info['rcpt_tos']) == sorted([to] + ([bcc] if bcc != '-' else [])), info
    assert info['encrypted'] == (mode != 'plain'), info
    assert (info['mechanism'] or '') == mechanism, info


def check_stock_body(eml, customer, vehicle_type, *values):
    from html.parser import HTMLParser
    m = email.message_from_bytes(open(eml, 'rb').read(), policy=email.policy.default)
    html = [p for p in m.walk() if p.get_content_type() == 'text/html']
    assert len(html) == 1, 'one text/html part'
    text = html[0].get_content()
    assert '${' not in text, 'a tag left unfilled'

    class Reader(HTMLParser):
        def __init__(self):
            super().__init__()
            self.paragraphs, self.rows, self.style = [], [], ''
            self.where = None
        def handle_starttag(self, tag, attrs):
            if tag == 'p':
                self.paragraphs.append('')
                self.where = 'p'
            elif tag == 'tr':
                self.rows.append([])
            elif tag == 'td':
                self.rows[-1].append('')
                self.where = 'td'
            elif tag == 'style':
                self.where = 'style'
        def handle_endtag(self, tag):
            if tag in ('p', 'td', 'style'):
                self.where = None
        def handle_data(self, data):
            if self.where == 'p':
                self.paragraphs[-1] += data
            elif self.where == 'td':
                self.rows[-1][-1] += data
            elif self.where == 'style':
                self.style += data

    reader = Reader()
    reader.feed(text)
    squeeze = lambda s: ' '.join(s.split())
    paragraphs = [squeeze(p) for p in reader.paragraphs]
    assert paragraphs[0] == f'Dear {customer},', paragraphs
    assert paragraphs[1] == ('we are sending you dyno test results for your '
                             f'{vehicle_type} (in attachment).'), paragraphs
    assert 'Best regards,' in paragraphs, paragraphs
    labels = ['ID', 'Make', 'Model', 'Series', 'Year', 'Engine code', 'Gearbox', 'Note']
    assert reader.rows == [[label, value] for label, value in zip(labels, values)], reader.rows
    style = squeeze(reader.style)
    for rule in ('border-collapse: collapse', 'padding: 5px', '#e5e4e4', 'odd'):
        assert rule in style, f'style lacks {rule}'


if __name__ == '__main__':
    command = sys.argv[1]
    if command == 'certs':
        make_certs(sys.argv[2])
    elif command == 'serve':
        serve(*sys.argv[2:])
    elif command == 'starttls-inject':
        starttls_inject(*sys.argv[2:])
    elif command == 'check':
        check(*sys.argv[2:])
        print('ok')
    elif command == 'check-stock-body':
        check_stock_body(*sys.argv[2:])
        print('ok')
    else:
        sys.exit('unknown command ' + command)
