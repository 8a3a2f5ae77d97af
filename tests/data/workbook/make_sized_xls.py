#!/usr/bin/python3
"""Writes Excel 97-2003 workbooks (BIFF8 in a compound file) whose size the reader must
bound: what the file declares or repeats, against what it stores.

make_sized_xls.py OUTPUT MODE [N]
  shared N     N sheet entries that all point at one worksheet of 1,300 formulas
  declared N   N worksheets, each declaring a grid of 65,536 x 256 and storing one number
  wide         one worksheet declaring 65,536 x 30 that stores two numbers, at A1 and AD65536
  many N       one worksheet of N numbers in ten columns
"""
import struct
import sys


def rec(kind, data=b""):
    return struct.pack("<HH", kind, len(data)) + data


def short_ustr(text):
    return struct.pack("<BB", len(text), 1) + text.encode("utf-16-le")


def bof(kind):
    return rec(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 0x06))


def font():
    return rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + short_ustr("Arial"))


def xf(style):
    flags = 0xFFF5 if style else 0x0001
    return rec(0x00E0, struct.pack("<HHH", 0, 0, flags) + b"\x20\x00" + b"\x00" * 12)


def number(row, col, value):
    return rec(0x0203, struct.pack("<HHHd", row, col, 15, value))


def formula(row, col, value):
    # The cached number, no flags, the formula "=value" as one integer token.
    return rec(0x0006, struct.pack("<HHHdHIH", row, col, 15, float(value), 0, 0, 3) + struct.pack("<BH", 0x1E, value))


def sheet(rows, cols, cells):
    return bof(0x0010) + rec(0x0200, struct.pack("<IIHHH", 0, rows, 0, cols, 0)) + b"".join(cells) + rec(0x000A)


def workbook(names, sheets, offsets_of):
    """offsets_of(sheet offsets) gives the sheet offset of each name."""
    def globals_part(offsets):
        g = bof(0x0005) + rec(0x0042, struct.pack("<H", 1200)) + rec(0x0022, struct.pack("<H", 0))
        g += b"".join(font() for _ in range(5)) + b"".join(xf(True) for _ in range(15)) + xf(False)
        for name, offset in zip(names, offsets_of(offsets)):
            g += rec(0x0085, struct.pack("<IBB", offset, 0, 0) + short_ustr(name))
        g += rec(0x00FC, struct.pack("<II", 0, 0)) + rec(0x000A)
        return g

    size = len(globals_part([0] * len(sheets)))
    offsets, at = [], size
    for s in sheets:
        offsets.append(at)
        at += len(s)
    return globals_part(offsets) + b"".join(sheets)


def compound_file(stream):
    # Streams below 4096 bytes would live in the mini stream; padding keeps this one in
    # ordinary sectors. FAT sectors first, then the directory, then the stream.
    if len(stream) < 4096:
        stream += b"\x00" * (4096 - len(stream))
    sectors = (len(stream) + 511) // 512
    fats = 1
    while fats * 128 < fats + 1 + sectors:
        fats += 1
    assert fats <= 109
    end, free, fatsect, nostream = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
    first = fats + 1
    fat = [fatsect] * fats + [end] + [first + 1 + i if i < sectors - 1 else end for i in range(sectors)]
    fat += [free] * (fats * 128 - len(fat))
    header = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\x00" * 16
    header += struct.pack("<HHHHH", 0x003E, 0x0003, 0xFFFE, 9, 6) + b"\x00" * 6
    header += struct.pack("<IIIIIIIII", 0, fats, fats, 0, 4096, end, 0, end, 0)
    header += struct.pack("<%dI" % fats, *range(fats)) + struct.pack("<I", free) * (109 - fats)

    def entry(name, kind, child, start, size):
        raw = name.encode("utf-16-le") + b"\x00\x00" if name else b""
        e = raw + b"\x00" * (64 - len(raw))
        e += struct.pack("<HBB", len(raw), kind, 1)
        e += struct.pack("<III", nostream, nostream, child)
        e += b"\x00" * 16 + struct.pack("<I", 0) + b"\x00" * 16
        e += struct.pack("<IQ", start, size)
        return e

    directory = entry("Root Entry", 5, 1, end, 0) + entry("Workbook", 2, nostream, first, len(stream))
    directory += entry("", 0, nostream, 0, 0) * 2
    padded = stream + b"\x00" * (sectors * 512 - len(stream))
    return header + struct.pack("<%dI" % len(fat), *fat) + directory + padded


def main():
    out, mode = sys.argv[1], sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    if mode == "shared":
        one = sheet(1300, 1, [formula(r, 0, r) for r in range(1300)])
        stream = workbook(["Л%d" % i for i in range(1, n + 1)], [one], lambda offsets: offsets * n)
    elif mode == "declared":
        sheets = [sheet(65536, 256, [number(0, 0, 1.0)]) for _ in range(n)]
        stream = workbook(["Л%d" % i for i in range(1, n + 1)], sheets, lambda offsets: offsets)
    elif mode == "wide":
        stream = workbook(["Широкий"], [sheet(65536, 30, [number(0, 0, 7.0), number(65535, 29, 8.5)])],
                          lambda offsets: offsets)
    elif mode == "many":
        cells = [number(i // 10, i % 10, float(i)) for i in range(n)]
        stream = workbook(["Много"], [sheet((n + 9) // 10, 10, cells)], lambda offsets: offsets)
    else:
        raise SystemExit("unknown mode " + mode)
    with open(out, "wb") as f:
        f.write(compound_file(stream))


if __name__ == "__main__":
    main()
