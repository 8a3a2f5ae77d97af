#!/usr/bin/python3
"""Writes ReceiptsSheet.xls, an Excel 97-2003 workbook (BIFF8 in a compound file) laid out
like the receipts table of the declaration, for the register's workbook import tests.

Row 1 a title, row 2 the column captions, rows 3-4 the lines numbered 1 and 2, row 5 a
subtotal without a number, row 6 line 3. Kind 200 lines name the producer 1234567894 /
500101001; the kind 462 line names none the reference knows.
Usage: make_receipts_xls.py OUTPUT
"""
import struct
import sys


def rec(kind, data=b""):
    return struct.pack("<HH", kind, len(data)) + data


def short_ustr(text):
    return struct.pack("<BB", len(text), 1) + text.encode("utf-16-le")


def ustr(text):
    return struct.pack("<HB", len(text), 1) + text.encode("utf-16-le")


def bof(kind):
    return rec(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 0x06))


def font():
    return rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + short_ustr("Arial"))


def xf(ifnt, ifmt, style):
    flags = 0xFFF5 if style else 0x0001
    return rec(0x00E0, struct.pack("<HHH", ifnt, ifmt, flags) + b"\x20\x00" + b"\x00" * 12)


def rk_int(value):
    return (value << 2) | 0x02


def sheet_stream(cells, dims):
    body = bof(0x0010)
    body += rec(0x0200, struct.pack("<IIHHH", dims[0], dims[1], dims[2], dims[3], 0))
    body += b"".join(cells)
    body += rec(0x000A)
    return body


LINES = [
    # (row, [column values]); numbers are floats, texts str, None empty
    (0, ["Сведения о закупке"]),
    (1, ["№ п/п", "Вид", "Код", "Производитель", "ИНН", "КПП", "Поставщик", "ИНН", "КПП", "Лицензия",
         "Дата выдачи", "Дата окончания", "Кем выдана", "Дата закупки", "№ ТТН", "№ ТД", "Объем, дал"]),
    (2, [1.0, "Водка", "200", "Завод", "1234567894", "500101001", "Поставщик", "7707083893", "770701001",
         None, None, None, None, "10.05.2021", "Н-1", "ТД-1", 1.5]),
    (3, [2.0, "Пиво", "462", "Пивзавод", "7701000001", "770101001", "Поставщик", "7707083893", "770701001",
         None, None, None, None, "11.05.2021", "Н-2", None, 1.234]),
    (4, [None, "Итого", None, None, None, None, None, None, None, None, None, None, None, None, None, None,
         2.734]),
    (5, [3.0, "Водка", "200", "Завод", "1234567894", "500101001", "Поставщик", "7707083893", "770701001",
         None, None, None, None, "12.05.2021", "Н-3", None, 0.01]),
]


def workbook_stream():
    strings = []
    cells = []
    for row, values in LINES:
        for col, v in enumerate(values):
            if v is None:
                continue
            if isinstance(v, str):
                if v not in strings:
                    strings.append(v)
                cells.append(rec(0x00FD, struct.pack("<HHHI", row, col, 15, strings.index(v))))
            else:
                cells.append(rec(0x0203, struct.pack("<HHHd", row, col, 15, v)))
    sheet1 = sheet_stream(cells, (0, len(LINES), 0, 17))

    def globals_part(offsets):
        g = bof(0x0005)
        g += rec(0x0042, struct.pack("<H", 1200))
        g += rec(0x0022, struct.pack("<H", 0))
        g += b"".join(font() for _ in range(5))
        g += b"".join(xf(0, 0, True) for _ in range(15))
        g += xf(0, 0, False) + xf(0, 14, False)
        g += rec(0x0085, struct.pack("<IBB", offsets[0], 0, 0) + short_ustr("Приход"))
        sst = struct.pack("<II", len(strings), len(strings)) + b"".join(ustr(s) for s in strings)
        g += rec(0x00FC, sst)
        g += rec(0x000A)
        return g

    size = len(globals_part((0,)))
    return globals_part((size,)) + sheet1


def compound_file(stream):
    # Streams below 4096 bytes would live in the mini stream; padding keeps this one in
    # ordinary sectors.
    if len(stream) < 4096:
        stream += b"\x00" * (4096 - len(stream))
    sectors = (len(stream) + 511) // 512
    stream_padded = stream + b"\x00" * (sectors * 512 - len(stream))
    end, free, fatsect, nostream = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
    fat = [fatsect, end] + [3 + i if i < sectors - 1 else end for i in range(sectors)]
    fat += [free] * (128 - len(fat))
    header = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\x00" * 16
    header += struct.pack("<HHHHH", 0x003E, 0x0003, 0xFFFE, 9, 6) + b"\x00" * 6
    header += struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, end, 0, end, 0)
    header += struct.pack("<I", 0) + struct.pack("<I", free) * 108

    def entry(name, kind, child, start, size):
        raw = name.encode("utf-16-le") + b"\x00\x00" if name else b""
        e = raw + b"\x00" * (64 - len(raw))
        e += struct.pack("<HBB", len(raw), kind, 1)
        e += struct.pack("<III", nostream, nostream, child)
        e += b"\x00" * 16 + struct.pack("<I", 0) + b"\x00" * 16
        e += struct.pack("<IQ", start, size)
        return e

    directory = entry("Root Entry", 5, 1, end, 0) + entry("Workbook", 2, nostream, 2, len(stream))
    directory += entry("", 0, nostream, 0, 0) * 2
    return header + struct.pack("<128I", *fat) + directory + stream_padded


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(compound_file(workbook_stream()))
