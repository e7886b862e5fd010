#!/usr/bin/env python3
"""A small stand-in for the core server, on loopback only.

Serves the demo pages (or a test's own folder of pages), the front-end
packages npm installed beside this script under /node_modules/, and collects what
pages report: a page POSTs JSON to /report, and a test reads everything
reported so far from GET /reports (one JSON value per line), optionally
waiting with ?wait=SECONDS&count=N until at least N reports arrived, and
leaving out the first ones with ?since=N.
With --with-script, every HTML page also loads one more script (a scripted
tour's observer) after its own. GET /attachment?name=NAME answers a small
text as a download named NAME (Content-Disposition: attachment), for tests
of what a page's downloads do. With --also-host, the same pages are served
on a second loopback address too (another origin at the same port).

Standard library only, so it runs with any Python 3.
"""
import argparse
import errno
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlparse, parse_qs

reports = []
reports_changed = threading.Condition()

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".cjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".png": "image/png",
}


EXTRA_PREFIX = "/__with/"


class Handler(BaseHTTPRequestHandler):
    root = "."
    packages = "node_modules"
    extra_script = None  # path of the script every HTML page also loads
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet unless asked
        if os.environ.get("DEMO_CORE_VERBOSE"):
            sys.stderr.write("[demo-core] " + fmt % args + "\n")

    def send_body(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urlparse(self.path)
        if url.path == "/reports":
            query = parse_qs(url.query)
            wait = float(query.get("wait", ["0"])[0])
            count = int(query.get("count", ["1"])[0])
            since = int(query.get("since", ["0"])[0])
            with reports_changed:
                reports_changed.wait_for(lambda: len(reports) >= count, timeout=wait)
                body = "".join(json.dumps(r) + "\n" for r in reports[since:]).encode()
            return self.send_body(200, body, "application/x-ndjson")
        if url.path == "/attachment":
            name = parse_qs(url.query).get("name", ["download.txt"])[0]
            quoted = "".join(c for c in name if c not in '"\r\n')
            self.send_response(200)
            self.send_header("Content-Disposition", f'attachment; filename="{quoted}"')
            body = ("sent as a download named " + name + "\n").encode()
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)
            return
        path = url.path if url.path != "/" else "/index.html"
        folder = self.root
        if path.startswith("/node_modules/"):
            folder, path = self.packages, path[len("/node_modules/"):]
        if self.extra_script and path == EXTRA_PREFIX + os.path.basename(self.extra_script):
            full = self.extra_script
        else:
            full = os.path.realpath(os.path.join(folder, path.lstrip("/")))
            if not full.startswith(os.path.realpath(folder) + os.sep) or not os.path.isfile(full):
                return self.send_body(404, b"not found", "text/plain")
        with open(full, "rb") as f:
            body = f.read()
        extension = os.path.splitext(full)[1]
        if self.extra_script and extension == ".html":
            tag = f'<script src="{EXTRA_PREFIX}{os.path.basename(self.extra_script)}"></script>\n'.encode()
            end = body.rfind(b"</body>")
            body = body[:end] + tag + body[end:] if end >= 0 else body + tag
        self.send_body(200, body, CONTENT_TYPES.get(extension, "application/octet-stream"))

    def do_POST(self):
        url = urlparse(self.path)
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length)
        if url.path != "/report":
            return self.send_body(404, b"not found", "text/plain")
        try:
            value = json.loads(data.decode("utf-8"))
        except ValueError:
            value = {"unparsable": data.decode("utf-8", "replace")}
        with reports_changed:
            reports.append(value)
            reports_changed.notify_all()
        self.send_body(204, b"", "text/plain")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=9374, help="0 picks a free port")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages"))
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--packages", default=os.path.join(here, "node_modules"),
                        help="folder served under /node_modules/")
    parser.add_argument("--port-file", help="write the port chosen here once listening")
    parser.add_argument("--or-free-port", action="store_true",
                        help="when --port is taken, listen on a free port instead")
    parser.add_argument("--with-script", help="a script every HTML page also loads, after its own")
    parser.add_argument("--also-host", help="serve on this loopback address too, at the same port")
    args = parser.parse_args()
    Handler.root = args.root
    Handler.packages = args.packages
    if args.with_script:
        Handler.extra_script = os.path.realpath(args.with_script)
    try:
        try:
            server = ThreadingHTTPServer((args.host, args.port), Handler)
        except OSError as error:
            if error.errno != errno.EADDRINUSE or not args.or_free_port or args.port == 0:
                raise
            server = ThreadingHTTPServer((args.host, 0), Handler)
            print(f"[demo-core] port {args.port} is taken by another program; "
                  f"using the free port {server.server_address[1]}", file=sys.stderr, flush=True)
    except (OSError, OverflowError) as error:
        print(f"[demo-core] cannot listen on {args.host}:{args.port}: {getattr(error, 'strerror', None) or error}",
              file=sys.stderr, flush=True)
        sys.exit(1)
    server.daemon_threads = True
    port = server.server_address[1]
    if args.also_host:
        try:
            second = ThreadingHTTPServer((args.also_host, port), Handler)
        except OSError as error:
            print(f"[demo-core] cannot listen on {args.also_host}:{port}: {error.strerror or error}",
                  file=sys.stderr, flush=True)
            sys.exit(1)
        second.daemon_threads = True
        threading.Thread(target=second.serve_forever, daemon=True).start()
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(str(port))
        os.replace(args.port_file + ".tmp", args.port_file)
    print(f"[demo-core] serving {args.root} at http://{args.host}:{port}", file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
