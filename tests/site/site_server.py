#!/usr/bin/env python3
"""The maker's site as the site view's tests see it, on 127.0.0.1.

Three listeners serve the files of --root: the site itself over https, a
second https origin (another port, for a foreign frame) and plain http.
  /zive-da/<name>, /en/zive-da/<name>   the file <name>.html
  /<name>.html                          that file
  /result?...                           answers 204 (the pages' test channel)
Every request is logged as "<listener> <path>" to --log. The ports go to
--port-file as "site other plain" once all listen; the server ends by itself
after --lifetime seconds.
"""
import argparse
import http.server
import os
import ssl
import threading
import time
import urllib.parse


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--lifetime", type=float, default=600)
    args = ap.parse_args()
    lock = threading.Lock()

    def handler(name):
        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *a):
                pass

            def do_GET(self):
                with lock, open(args.log, "a") as f:
                    f.write(f"{name} {self.path}\n")
                path = urllib.parse.urlsplit(self.path).path
                if path == "/result":
                    self.send_response(204)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                file = None
                for prefix in ("/zive-da/", "/en/zive-da/"):
                    if path.startswith(prefix):
                        file = path[len(prefix):] + ".html"
                if file is None and path.endswith(".html"):
                    file = path[1:]
                body = None
                if file and "/" not in file and not file.startswith("."):
                    try:
                        with open(os.path.join(args.root, file), "rb") as f:
                            body = f.read()
                    except OSError:
                        body = None
                if body is not None:
                    body = body.replace(b"__OTHER__", str(ports[1]).encode()).replace(b"__PLAIN__", str(ports[2]).encode())
                if body is None:
                    body = b"not here\n"
                    self.send_response(404)
                    self.send_header("Content-Type", "text/plain")
                else:
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html; charset=utf-8")
                    self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        return Handler

    servers = []
    ports = [0, 0, 0]
    for name, tls in (("site", True), ("other", True), ("plain", False)):
        s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler(name))
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(args.cert, args.key)
            s.socket = ctx.wrap_socket(s.socket, server_side=True)
        s.daemon_threads = True
        servers.append(s)
        threading.Thread(target=s.serve_forever, daemon=True).start()
    ports[:] = [s.server_address[1] for s in servers]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(" ".join(str(s.server_address[1]) for s in servers))
    os.rename(tmp, args.port_file)
    time.sleep(args.lifetime)


if __name__ == "__main__":
    main()
