"""The update service for the updater test: Python's http.server on a free
loopback port. Prints "PORT <n>" once listening and one "GET <path>" line per
request. Replies from FOLDER:
  zembo/updates/index.php?version=B -> FOLDER/version-B.txt
  zembo/updates/?changelog=V        -> FOLDER/changelog.txt
  zembo/updates/B/FILE              -> FOLDER/B/FILE
  a missing file                    -> 404; the file "hang" makes the server
  never answer (time-out checks).
Hostile replies, each switched on by a file in FOLDER:
  "flood-version", "flood-changelog": that reply is as many bytes as the file
      names (digits, streamed, announced or not: "flood-unannounced");
  "no-length": program files go out without a Content-Length, ended by closing;
  "short": program files announce 4096 bytes more than they send;
  "gzip": program files go out gzip-compressed with the compressed length, as
      a web server does, when the request accepts gzip;
  "redirect": program files are redirected to the same path on a second port, which
      serves the same folder (announced as "PORT2 <n>").
Every reply prints "SENT <path> <bytes>" when it ends."""
import gzip
import http.server
import os
import shutil
import sys
import threading
import time
import urllib.parse

FOLDER = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        print("GET " + self.path, flush=True)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path.endswith("index.php") and "version" in query:
            name = "version-" + query["version"][0] + ".txt"
        elif "changelog" in query:
            name = "changelog.txt"
        else:
            name = url.path[len("/zembo/updates/"):]
        if os.path.exists(os.path.join(FOLDER, "hang")):
            time.sleep(30)
            return
        flood = None
        if name.startswith("version-"):
            flood = os.path.join(FOLDER, "flood-version")
        elif name == "changelog.txt":
            flood = os.path.join(FOLDER, "flood-changelog")
        if flood and os.path.isfile(flood) and self.server.server_address[1] == PORT:
            self.send_flood(int(open(flood).read()))
            return
        path = os.path.join(FOLDER, name)
        if not os.path.isfile(path):
            self.send_error(404)
            return
        if os.path.exists(os.path.join(FOLDER, "redirect")) and self.server.server_address[1] == PORT \
                and not flood:
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d%s" % (PORT2, self.path))
            self.send_header("Content-Length", "0")
            self.end_headers()
            print("SENT %s redirect" % self.path, flush=True)
            return
        size = os.path.getsize(path)
        program_file = "/" in name
        if program_file and os.path.exists(os.path.join(FOLDER, "gzip")) \
                and "gzip" in self.headers.get("Accept-Encoding", ""):
            with open(path, "rb") as f:
                body = gzip.compress(f.read())
            self.send_response(200)
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.close_connection = True
            self.end_headers()
            self.wfile.write(body)
            print("SENT %s %d gzip" % (self.path, len(body)), flush=True)
            return
        # Streamed, so a large program file (the benchmark's) costs no memory here.
        self.send_response(200)
        if program_file and os.path.exists(os.path.join(FOLDER, "short")):
            self.send_header("Content-Length", str(size + 4096))
        elif not (program_file and os.path.exists(os.path.join(FOLDER, "no-length"))):
            self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        with open(path, "rb") as f:
            shutil.copyfileobj(f, self.wfile, 1 << 20)
        print("SENT %s %d" % (self.path, size), flush=True)

    def send_flood(self, size):
        self.send_response(200)
        if not os.path.exists(os.path.join(FOLDER, "flood-unannounced")):
            self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        chunk = b"7" * (1 << 20)
        sent = 0
        try:
            while sent < size:
                piece = chunk[:min(len(chunk), size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass
        print("SENT %s %d" % (self.path, sent), flush=True)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
second = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
PORT = server.server_address[1]
PORT2 = second.server_address[1]
threading.Thread(target=second.serve_forever, daemon=True).start()
print("PORT %d" % PORT, flush=True)
print("PORT2 %d" % PORT2, flush=True)
server.serve_forever()
