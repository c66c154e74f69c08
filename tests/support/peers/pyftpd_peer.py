#!/usr/bin/python3
"""An FTP server for the FTP client's tests: pyftpdlib on 127.0.0.1.

Prints "PORT <n>" on standard output once it listens, then serves until its
standard input ends. Anonymous users and USER/PASSWORD read ROOT.
--throttle limits data transfers to that many bytes a second (a slow listing).
"""
import argparse
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--user", default="checker")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--throttle", type=int, default=0)
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
    authorizer.add_anonymous(args.root, perm="elr")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    # The client's second try ("anonymous" after "ftp") need not wait.
    Handler.auth_failed_timeout = 0
    Handler.banner = "pyftpdlib ready for the tests."
    if args.throttle > 0:
        class Dtp(ThrottledDTPHandler):
            pass
        Dtp.read_limit = args.throttle
        Dtp.write_limit = args.throttle
        Handler.dtp_handler = Dtp

    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)

    def watch():
        while os.read(sys.stdin.fileno(), 4096):
            pass
        server.close_all()

    threading.Thread(target=watch, daemon=True).start()
    try:
        server.serve_forever(timeout=0.2, blocking=True, handle_exit=False)
    except Exception:
        pass


if __name__ == "__main__":
    main()
