#!/usr/bin/env python3
"""Stand-in of the authentication server of pushed requests, on 127.0.0.1 and a free port.

It answers the form "UserID=...&Password=...&devicename=..." with "AUTHORIZED" when the pair is the
one it was given, and with "REFUSED" otherwise; it can answer late, answer with nothing, or send a
302 back to itself (a loop). Each request is recorded in the log as one line: the user and device,
never the password. The port is written to the port file once it listens.
"""
import argparse
import http.server
import time
import urllib.parse


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--port-file', required=True)
    p.add_argument('--log', required=True)
    p.add_argument('--user', default='pusher')
    p.add_argument('--password', default='secret')
    p.add_argument('--delay', type=float, default=0.0)
    p.add_argument('--mode', choices=['check', 'empty', 'loop'], default='check')
    a = p.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = 'HTTP/1.0'

        def do_POST(self):
            length = int(self.headers.get('Content-Length') or 0)
            form = urllib.parse.parse_qs(self.rfile.read(length).decode('latin-1'), keep_blank_values=True)
            user = form.get('UserID', [''])[0]
            with open(a.log, 'a') as log:
                log.write('POST %s user=%s device=%s\n' % (self.path, user, form.get('devicename', [''])[0]))
            if a.delay:
                time.sleep(a.delay)
            if a.mode == 'loop':
                self.send_response(302)
                self.send_header('Location', 'http://127.0.0.1:%d%s' % (self.server.server_port, self.path))
                self.end_headers()
                return
            ok = user == a.user and form.get('Password', [''])[0] == a.password
            body = b'' if a.mode == 'empty' else (b'AUTHORIZED' if ok else b'REFUSED')
            self.send_response(200)
            self.send_header('Content-Type', 'text/plain')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    with open(a.port_file + '.new', 'w') as f:
        f.write('%d\n' % server.server_port)
    import os
    os.rename(a.port_file + '.new', a.port_file)
    server.serve_forever()


if __name__ == '__main__':
    main()
