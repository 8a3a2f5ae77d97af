#!/usr/bin/python3
"""An FTP server for tests on the loopback interface (pyftpdlib).

    ftp_server.py --root DIR --user NAME --password TEXT [--no-mlsd] [--no-size]
                  [--cut NAME] [--listing-name NAME]

Listens on 127.0.0.1 on a free port, prints "PORT <n>" as its first line and serves DIR
(read and write) to the one account until it is killed. Times in listings are UTC.

    --no-mlsd          the server does not know MLSD, so clients must read LIST
    --no-size          the server does not know SIZE, so a download's length shows only
                       as its bytes arrive
    --cut NAME         a download of a file named NAME sends part of the file, then the
                       server process dies (a transfer broken off half-way)
    --listing-name N   MLSD listings carry one more file entry named N (a hostile name
                       a client must not write outside its folder)
"""
import argparse
import itertools
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer


class CutFile:
    """A file whose first read gives half the bytes and whose second read ends the server."""

    def __init__(self, f):
        self._f = f
        self._reads = 0
        self.name = f.name
        self.closed = False

    def read(self, n=-1):
        self._reads += 1
        if self._reads > 1:
            sys.stdout.flush()
            os._exit(3)
        data = self._f.read()
        return data[: max(1, len(data) // 2)]

    def seek(self, *a):
        return self._f.seek(*a)

    def close(self):
        self.closed = True
        self._f.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--no-mlsd", action="store_true")
    ap.add_argument("--no-size", action="store_true")
    ap.add_argument("--cut")
    ap.add_argument("--listing-name")
    args = ap.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        use_sendfile = False
        proto_cmds = dict(FTPHandler.proto_cmds)

        def run_as_current_user(self, function, *a, **kw):
            result = function(*a, **kw)
            if args.cut and function == self.fs.open and os.path.basename(a[0]) == args.cut:
                return CutFile(result)
            return result

    class Fs(AbstractedFS):
        def format_mlsx(self, *a, **kw):
            lines = AbstractedFS.format_mlsx(self, *a, **kw)
            if not args.listing_name:
                return lines
            extra = "type=file;size=1;modify=20240101000000; %s\r\n" % args.listing_name
            return itertools.chain(lines, [extra.encode("utf8")])

    Handler.abstracted_fs = Fs
    if args.no_mlsd:
        del Handler.proto_cmds["MLSD"]
    if args.no_size:
        del Handler.proto_cmds["SIZE"]
    Handler.authorizer = authorizer
    Handler.banner = "test server ready"
    Handler.auth_failed_timeout = 0.1
    Handler.passive_ports = None
    Handler.permit_foreign_addresses = False

    config_logging(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 32
    port = server.socket.getsockname()[1]
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
