#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for the updater's tests.

Serves the files of --root under these paths:
  /files/NAME           with Content-Length (?slow: in small pieces with pauses)
  /nolength/NAME        without Content-Length, ended by closing
  /overlong/NAME        announces half the length, then sends it all chunked
  /short/NAME           announces the whole length, sends half and closes
  /redirect/N/NAME      N redirects, then /files/NAME
  /redirect-http/NAME   a redirect to the same file over plain http
Anything else answers 404. Writes its port to --port-file once it listens,
logs one line per request ("path<TAB>accept") to --log, and ends by itself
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
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def file_bytes(self, name):
            if "/" in name or name.startswith("."):
                return None
            try:
                with open(os.path.join(args.root, name), "rb") as f:
                    return f.read()
            except OSError:
                return None

        def not_found(self):
            body = b"not here\n"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def redirect(self, location):
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            with log_lock, open(args.log, "a") as log:
                log.write("%s\t%s\n" % (url.path, self.headers.get("Accept", "")))
            parts = url.path.strip("/").split("/")
            port = self.server.server_address[1]
            if len(parts) == 2 and parts[0] == "redirect-http":
                return self.redirect("http://127.0.0.1:%d/files/%s" % (port, parts[1]))
            if len(parts) == 3 and parts[0] == "redirect" and parts[1].isdigit():
                n = int(parts[1])
                target = "/files/%s" % parts[2] if n <= 1 else "/redirect/%d/%s" % (n - 1, parts[2])
                return self.redirect(target)
            if len(parts) != 2:
                return self.not_found()
            data = self.file_bytes(parts[1])
            if data is None:
                return self.not_found()
            kind = parts[0]
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if kind == "files":
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                if "slow" in url.query:
                    for i in range(0, len(data), 16384):
                        self.wfile.write(data[i:i + 16384])
                        self.wfile.flush()
                        time.sleep(0.02)
                else:
                    self.wfile.write(data)
            elif kind == "nolength":
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data)
                self.close_connection = True
            elif kind == "short":
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
            elif kind == "overlong":
                self.send_header("Content-Length", str(len(data) // 2))
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for i in range(0, len(data), 4096):
                    piece = data[i:i + 4096]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
                self.close_connection = True
            else:
                self.not_found()

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # a client that hangs up early (a refused download) is expected

    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
