#!/usr/bin/python3
"""Serves the built page (scripts/web.sh --serve) on 127.0.0.1.

    serve.py FOLDER PORT

Each file goes out pre-compressed where the build left a copy beside it
(NAME.br, NAME.gz) and the browser accepts that encoding, with the
Content-Encoding it has and the type of the file itself. Every answer
carries the page's Content-Security-Policy, the one index.html states in
its meta element, with what only a header can say (frame-ancestors), and
the headers that isolate the page (which WebAssembly threads need).
Answers are revalidated by their modification time (304 when unchanged).
"""
import email.utils
import functools
import http.server
import os
import re
import sys

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".css": "text/css; charset=utf-8", ".json": "application/json",
         ".wasm": "application/wasm", ".data": "application/octet-stream",
         ".webmanifest": "application/manifest+json", ".png": "image/png"}
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


def page_policy(folder):
    """The policy of index.html's meta element, plus frame-ancestors."""
    text = open(os.path.join(folder, "index.html"), encoding="utf-8").read()
    m = re.search(r'http-equiv="Content-Security-Policy" content="([^"]+)"', text)
    if not m:
        raise SystemExit("index.html states no Content-Security-Policy")
    return m.group(1) + "; frame-ancestors 'none'"


def accepted(header):
    """The encodings an Accept-Encoding header allows (q=0 refuses one)."""
    out = set()
    for part in (header or "").split(","):
        name, _, params = part.strip().partition(";")
        q = re.search(r"q=([0-9.]+)", params)
        if name and not (q and float(q.group(1)) == 0):
            out.add(name.strip().lower())
    return out


class Handler(http.server.SimpleHTTPRequestHandler):
    policy = ""
    isolated = True

    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Content-Security-Policy", self.policy)
        self.send_header("X-Content-Type-Options", "nosniff")
        if self.isolated:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Referrer-Policy", "no-referrer")
        super().end_headers()

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split("?", 1)[0].endswith("/"):
                return super().send_head()  # the redirect to the folder's address
            path = os.path.join(path, "index.html")
        name = os.path.basename(path)
        if not os.path.isfile(path) or name.endswith((".br", ".gz")) or name == "serve.py":
            self.send_error(404, "Not found")
            return None
        chosen, encoding = path, None
        for enc, ext in ENCODINGS:
            if enc in accepted(self.headers.get("Accept-Encoding")) and os.path.isfile(path + ext):
                chosen, encoding = path + ext, enc
                break
        stat = os.stat(chosen)
        since = self.headers.get("If-Modified-Since")
        if since:
            try:
                if int(stat.st_mtime) <= email.utils.parsedate_to_datetime(since).timestamp():
                    self.send_response(304)
                    self.send_header("Vary", "Accept-Encoding")
                    self.end_headers()
                    return None
            except (TypeError, ValueError):
                pass
        f = open(chosen, "rb")
        self.send_response(200)
        self.send_header("Content-Type",
                         TYPES.get(os.path.splitext(path)[1], "application/octet-stream"))
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Content-Length", str(stat.st_size))
        self.send_header("Last-Modified", self.date_time_string(stat.st_mtime))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        return f


def server(folder, port, isolated=True):
    """A threading server of FOLDER on 127.0.0.1:PORT (0: any free port);
    `isolated`: with the headers that isolate the page."""
    handler = functools.partial(type("PageHandler", (Handler,), {"policy": page_policy(folder),
                                                                 "isolated": isolated}),
                                directory=folder)
    return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: serve.py FOLDER PORT")
    s = server(os.path.abspath(sys.argv[1]), int(sys.argv[2]))
    print("Serving the demonstration at http://127.0.0.1:%d/ (Ctrl+C ends)" % s.server_address[1],
          flush=True)
    try:
        s.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
