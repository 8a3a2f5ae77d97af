#!/usr/bin/python3
"""Packed-file codec written on its own from the format rules, to check the program's.

    packed_codec.py pack|unpack SRC DST (--key TEXT | --key-hex HEX)

A key given as text is encoded in windows-1251. Exit status 0 on success, 1 when the
input cannot be unpacked, 2 on bad usage.
"""
import argparse
import sys
import zlib


def _crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


_TABLE = _crc_table()


def crc32(data):
    """CRC-32, reflected polynomial 0xEDB88320, initial value and result inverted."""
    crc = 0xFFFFFFFF
    for b in data:
        crc = _TABLE[(crc ^ b) & 0xFF] ^ (crc >> 8)
    return crc ^ 0xFFFFFFFF


def scramble(buf, key):
    """XOR buf (a bytearray) in place with the keystream of key (bytes)."""
    key = key.split(b"\0", 1)[0]
    size = len(key)
    if size == 0:
        raise ValueError("empty key")
    work = list(key)
    for k in range(1, size + 1):
        b = (key[k - 1] - k) % 256
        work.append(0x7F if b == 0 else b)
    length = len(buf)
    n = 0
    while True:
        p = n % (2 * size - 1)
        work.append(work.pop(p))
        c = crc32(work)
        r = length - 4 * n
        if r == 0:
            return
        if r >= 4:
            for i in range(4):
                buf[4 * n + i] ^= (c >> (8 * i)) & 0xFF
            n += 1
            continue
        for i in range(r):
            buf[length - 1 - i] ^= (c >> (8 * i)) & 0xFF
        return


def pack(data, key):
    out = bytearray(zlib.compress(data, 9))
    scramble(out, key)
    return bytes(out)


def unpack(data, key):
    buf = bytearray(data)
    scramble(buf, key)
    d = zlib.decompressobj()
    out = d.decompress(bytes(buf))
    if not d.eof:
        raise zlib.error("stream ended early")
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["pack", "unpack"])
    ap.add_argument("src")
    ap.add_argument("dst")
    g = ap.add_mutually_exclusive_group(required=True)
    g.add_argument("--key")
    g.add_argument("--key-hex")
    a = ap.parse_args()
    key = bytes.fromhex(a.key_hex) if a.key_hex is not None else a.key.encode("cp1251")
    with open(a.src, "rb") as f:
        data = f.read()
    try:
        out = pack(data, key) if a.mode == "pack" else unpack(data, key)
    except (zlib.error, ValueError) as e:
        print("unpack failed: %s" % e, file=sys.stderr)
        return 1
    with open(a.dst, "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
