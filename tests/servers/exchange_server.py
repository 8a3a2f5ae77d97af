#!/usr/bin/python3
"""A scripted peer of the exchange protocol, for tests on the loopback interface.

    exchange_server.py (--script FILE | --steps JSON) --record FILE [--key TEXT] [--timeout SECONDS]

Listens on 127.0.0.1 on a free port, prints "PORT <n>" as its first line, takes one
connection and plays the script: a JSON list of steps, each an object with one of

    {"send": "line"}                 the line and CR LF
    {"send_raw": "text"}             the bytes of the text (latin-1), nothing added
    {"send_hex": "0a0b"}             raw bytes
    {"expect": "line"}               reads one line; any other line fails the script
    {"read_line": true}              reads one line, whatever it is
    {"answer": "record text"}        "OK<n>" then the packed record (text in windows-1251)
    {"answer_hex": "..."}            the same with the record given as hex
    {"answer_raw_hex": "..."}        "OK<n>" then these bytes as they are (not packed)
    {"file": "text"} / {"file_hex"}  "<n>" then the bytes as they are
    {"request": "ADRF"}              reads "ADRF<n>" and n bytes, unpacks them
    {"short": {"line": "OK100", "hex": "0102"}}  the line, fewer bytes, then closes
    {"sleep": 0.5}                   waits
    {"trickle": {"line": "OK", "every": 0.3}}  the line and CR LF one byte at a time,
                                     waiting `every` seconds before each byte; a client
                                     that closes meanwhile ends the step quietly
    {"close": true}                  closes the connection and ends the script
    {"expect_close": true}           waits for the client to close its side
    {"next_connection": true}        closes this connection and takes the next one

Every line and block received goes to the record file, one item a line:
    LINE <hex of the line>
    REQUEST <command> <count> <hex of the unpacked payload or "-" when unpacking failed>
and the last line is "DONE" or "FAIL <reason>". Exit status 0 when the script ran to its
end, 1 otherwise. The packed-file codec is tests/tools/packed_codec.py, which shares no
code with the program.
"""
import argparse
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import packed_codec  # noqa: E402


class ScriptFailure(Exception):
    pass


class Peer:
    def __init__(self, conn, key, record):
        self.conn = conn
        self.key = key
        self.record = record
        self.buf = b""

    def _fill(self):
        chunk = self.conn.recv(65536)
        if not chunk:
            raise ScriptFailure("client closed the connection")
        self.buf += chunk

    def read_line(self):
        while b"\n" not in self.buf:
            if len(self.buf) > 1 << 20:
                raise ScriptFailure("line too long")
            self._fill()
        line, self.buf = self.buf.split(b"\n", 1)
        if line.endswith(b"\r"):
            line = line[:-1]
        else:
            raise ScriptFailure("line without CR LF: %r" % line)
        self.record.write("LINE %s\n" % line.hex())
        self.record.flush()
        return line

    def read_bytes(self, n):
        while len(self.buf) < n:
            self._fill()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def send(self, data):
        self.conn.sendall(data)

    def send_line(self, text):
        self.send(text.encode("latin-1") + b"\r\n")


def run_step(peer, step):
    if "send" in step:
        peer.send_line(step["send"])
    elif "send_raw" in step:
        peer.send(step["send_raw"].encode("latin-1"))
    elif "send_hex" in step:
        peer.send(bytes.fromhex(step["send_hex"]))
    elif "expect" in step:
        line = peer.read_line()
        want = step["expect"].encode("latin-1")
        if line != want:
            raise ScriptFailure("expected %r, got %r" % (want, line))
    elif "read_line" in step:
        peer.read_line()
    elif "answer" in step or "answer_hex" in step:
        record = (step["answer"].encode("cp1251") if "answer" in step
                  else bytes.fromhex(step["answer_hex"]))
        packed = packed_codec.pack(record, peer.key)
        peer.send(b"OK%d\r\n" % len(packed) + packed)
    elif "answer_raw_hex" in step:
        data = bytes.fromhex(step["answer_raw_hex"])
        peer.send(b"OK%d\r\n" % len(data) + data)
    elif "file" in step or "file_hex" in step:
        data = (step["file"].encode("cp1251") if "file" in step
                else bytes.fromhex(step["file_hex"]))
        peer.send(b"%d\r\n" % len(data) + data)
    elif "request" in step:
        command = step["request"].encode("latin-1")
        line = peer.read_line()
        if not line.startswith(command) or not line[len(command):].isdigit():
            raise ScriptFailure("expected request %r, got %r" % (command, line))
        count = int(line[len(command):])
        data = peer.read_bytes(count)
        try:
            payload = packed_codec.unpack(data, peer.key).hex()
        except Exception:  # a block we cannot unpack is recorded as such
            payload = "-"
        peer.record.write("REQUEST %s %d %s\n" % (command.decode("latin-1"), count, payload))
        peer.record.flush()
    elif "short" in step:
        peer.send_line(step["short"]["line"])
        peer.send(bytes.fromhex(step["short"].get("hex", "")))
        return False
    elif "sleep" in step:
        time.sleep(float(step["sleep"]))
    elif "trickle" in step:
        t = step["trickle"]
        for b in (t["line"] + "\r\n").encode("latin-1"):
            time.sleep(float(t["every"]))
            try:
                peer.send(bytes([b]))
            except OSError:
                return
    elif "close" in step:
        return False
    elif "expect_close" in step:
        while True:
            chunk = peer.conn.recv(65536)
            if not chunk:
                break
    else:
        raise ScriptFailure("unknown step %r" % step)
    return True


def main():
    ap = argparse.ArgumentParser()
    g = ap.add_mutually_exclusive_group(required=True)
    g.add_argument("--script")
    g.add_argument("--steps")
    ap.add_argument("--record", required=True)
    ap.add_argument("--key", default="")
    ap.add_argument("--timeout", type=float, default=20.0)
    a = ap.parse_args()
    if a.script is not None:
        with open(a.script, encoding="utf-8") as f:
            script = json.load(f)
    else:
        script = json.loads(a.steps)
    key = a.key.encode("cp1251")

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(a.timeout)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    with open(a.record, "w", encoding="ascii") as record:
        status = 0
        conn = None
        try:
            conn, _ = listener.accept()
            conn.settimeout(a.timeout)
            peer = Peer(conn, key, record)
            for step in script:
                if step.get("next_connection"):
                    conn.close()
                    conn, _ = listener.accept()
                    conn.settimeout(a.timeout)
                    peer = Peer(conn, key, record)
                    continue
                if not run_step(peer, step):
                    break
            record.write("DONE\n")
        except (ScriptFailure, OSError) as e:
            record.write("FAIL %s\n" % str(e).replace("\n", " "))
            status = 1
        finally:
            if conn is not None:
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                conn.close()
            listener.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
