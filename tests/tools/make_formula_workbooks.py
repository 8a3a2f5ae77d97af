#!/usr/bin/python3
"""Writes the formula-result workbooks kept in tests/data/workbook, once:

  FormulaResults.xls   Excel 97-2003 (BIFF8 in a compound file), formula cells with their
                       cached results in FORMULA records and, for texts, STRING records;
  FormulaResults.xlsx  the same workbook as a package, cached results in <v>;
  FormulaResultsBiff5.xls  an Excel 5.0/95 workbook (BIFF5, stream "Book", code page 1251):
                       A1 "Объём" (LABEL), A2 22, B2 0.55, C2 =A2*B2 -> 12.1,
                       A3 ="Водка" -> text, B3 =A2>B2 -> TRUE.

Sheet "Приход":
  A1:C1  "Кол-во", "Ёмкость", "Объём, дал" (shared strings)
  A2 22, B2 0.55, C2 =A2*B2 -> 12.1
  A3 ="Водка"&" «Зимняя»" -> text, B3 =A2>B2 -> TRUE, C3 =A2<B2 -> FALSE
  A4 =Справка!A1*2 -> 14, B4 =Справка!B1 -> "771501001", C4 =Справка!A1>5 -> TRUE
  A5 =1/0 -> #DIV/0!, B5 ="" -> empty text, C5 =DATE(2016,4,5) in a date format
  A6 =REPT("ё",4110)&REPT("x",90) -> a text whose STRING record goes on in a CONTINUE
Sheet "Справка":
  A1 7, B1 "771501001", C1 =Приход!C2 -> 12.1

Usage: make_formula_workbooks.py OUTPUT_DIR
"""
import os
import struct
import sys
import zipfile

LONG_TEXT = "ё" * 4110 + "x" * 90


def rec(kind, data=b""):
    assert len(data) <= 8224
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


XF_GENERAL, XF_DATE = 15, 16


# Formula tokens.
def t_ref(row, col):
    return struct.pack("<BHH", 0x24, row, col | 0xC000)


def t_ref3d(ixti, row, col):
    return struct.pack("<BHHH", 0x3A, ixti, row, col | 0xC000)


def t_int(v):
    return struct.pack("<BH", 0x1E, v)


def t_str(text):
    return b"\x17" + short_ustr(text)


def t_func(index):
    return struct.pack("<BH", 0x41, index)


T_MUL, T_DIV, T_CONCAT, T_LT, T_GT = b"\x05", b"\x06", b"\x08", b"\x09", b"\x0D"
FUNC_REPT, FUNC_DATE = 30, 65


def formula(row, col, result, rgce, xf_index=XF_GENERAL):
    if isinstance(result, bool):
        cached = struct.pack("<BBBBHH", 1, 0, int(result), 0, 0, 0xFFFF)
    elif isinstance(result, float):
        cached = struct.pack("<d", result)
    elif result == "":
        cached = struct.pack("<BBBBHH", 3, 0, 0, 0, 0, 0xFFFF)
    elif isinstance(result, str):
        cached = struct.pack("<BBBBHH", 0, 0, 0, 0, 0, 0xFFFF)
    else:  # an error code
        cached = struct.pack("<BBBBHH", 2, 0, result[1], 0, 0, 0xFFFF)
    out = rec(0x0006, struct.pack("<HHH", row, col, xf_index) + cached + struct.pack("<HIH", 0, 0, len(rgce)) + rgce)
    if isinstance(result, str) and result and not isinstance(result, bool):
        out += string_record(result)
    return out


def string_record(text):
    """STRING record; a text too long for one record goes on in CONTINUE records, each
    starting with its own flags byte (0 when the rest fits in one byte per character)."""
    head = struct.pack("<HB", len(text), 1)
    room = (8224 - len(head)) // 2
    first, rest = text[:room], text[room:]
    out = rec(0x0207, head + first.encode("utf-16-le"))
    while rest:
        part, rest = rest[:4000], rest[4000:]
        if all(ord(ch) < 256 for ch in part):
            out += rec(0x003C, b"\x00" + part.encode("latin-1"))
        else:
            out += rec(0x003C, b"\x01" + part.encode("utf-16-le"))
    return out


def label_sst(row, col, index):
    return rec(0x00FD, struct.pack("<HHHI", row, col, XF_GENERAL, index))


def number(row, col, value):
    return rec(0x0203, struct.pack("<HHHd", row, col, XF_GENERAL, value))


def rk_int(row, col, value):
    return rec(0x027E, struct.pack("<HHHI", row, col, XF_GENERAL, (value << 2) | 0x02))


STRINGS = ["Кол-во", "Ёмкость", "Объём, дал", "771501001"]
VOLUME = 22 * 0.55
DIV0 = ("#DIV/0!", 0x07)


def sheet_stream(cells, rows, cols):
    body = bof(0x0010)
    body += rec(0x0200, struct.pack("<IIHHH", 0, rows, 0, cols, 0))
    body += b"".join(cells)
    body += rec(0x000A)
    return body


def workbook_stream():
    income = sheet_stream([
        label_sst(0, 0, 0), label_sst(0, 1, 1), label_sst(0, 2, 2),
        rk_int(1, 0, 22), number(1, 1, 0.55),
        formula(1, 2, VOLUME, t_ref(1, 0) + t_ref(1, 1) + T_MUL),
        formula(2, 0, "Водка «Зимняя»", t_str("Водка") + t_str(" «Зимняя»") + T_CONCAT),
        formula(2, 1, True, t_ref(1, 0) + t_ref(1, 1) + T_GT),
        formula(2, 2, False, t_ref(1, 0) + t_ref(1, 1) + T_LT),
        formula(3, 0, 14.0, t_ref3d(1, 0, 0) + t_int(2) + T_MUL),
        formula(3, 1, "771501001", t_ref3d(1, 0, 1)),
        formula(3, 2, True, t_ref3d(1, 0, 0) + t_int(5) + T_GT),
        formula(4, 0, DIV0, t_int(1) + t_int(0) + T_DIV),
        formula(4, 1, "", t_str("")),
        formula(4, 2, 42465.0, t_int(2016) + t_int(4) + t_int(5) + t_func(FUNC_DATE), XF_DATE),
        formula(5, 0, LONG_TEXT, t_str("ё") + t_int(4110) + t_func(FUNC_REPT) + t_str("x") + t_int(90) +
                t_func(FUNC_REPT) + T_CONCAT),
    ], 6, 3)
    reference = sheet_stream([
        number(0, 0, 7.0), label_sst(0, 1, 3),
        formula(0, 2, VOLUME, t_ref3d(0, 1, 2)),
    ], 1, 3)

    def globals_part(offsets):
        g = bof(0x0005)
        g += rec(0x0042, struct.pack("<H", 1200))
        g += rec(0x0022, struct.pack("<H", 0))
        g += b"".join(font() for _ in range(5))
        g += b"".join(xf(0, 0, True) for _ in range(15))
        g += xf(0, 0, False) + xf(0, 14, False)
        g += rec(0x0085, struct.pack("<IBB", offsets[0], 0, 0) + short_ustr("Приход"))
        g += rec(0x0085, struct.pack("<IBB", offsets[1], 0, 0) + short_ustr("Справка"))
        g += rec(0x01AE, struct.pack("<HH", 2, 0x0401))
        g += rec(0x0017, struct.pack("<HHHHHHH", 2, 0, 0, 0, 0, 1, 1))
        sst = struct.pack("<II", len(STRINGS), len(STRINGS)) + b"".join(ustr(s) for s in STRINGS)
        g += rec(0x00FC, sst)
        g += rec(0x000A)
        return g

    size = len(globals_part((0, 0)))
    return globals_part((size, size + len(income))) + income + reference


def compound_file(stream, name="Workbook"):
    """A version 3 compound file with the stream in ordinary 512-byte sectors (a stream
    below 4096 bytes would belong in the mini stream, so a short one is padded)."""
    if len(stream) < 4096:
        stream += b"\x00" * (4096 - len(stream))
    sectors = (len(stream) + 511) // 512
    stream_padded = stream + b"\x00" * (sectors * 512 - len(stream))
    end, free, fatsect, nostream = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
    fat_sectors = 1
    while fat_sectors * 128 < fat_sectors + 1 + sectors:
        fat_sectors += 1
    assert fat_sectors <= 109
    first = fat_sectors + 1  # FAT sectors, then the directory, then the stream
    fat = [fatsect] * fat_sectors + [end]
    fat += [first + i + 1 if i < sectors - 1 else end for i in range(sectors)]
    fat += [free] * (fat_sectors * 128 - len(fat))
    header = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\x00" * 16
    header += struct.pack("<HHHHH", 0x003E, 0x0003, 0xFFFE, 9, 6) + b"\x00" * 6
    header += struct.pack("<IIIIIIIII", 0, fat_sectors, fat_sectors, 0, 4096, end, 0, end, 0)
    difat = list(range(fat_sectors)) + [free] * (109 - fat_sectors)
    header += struct.pack("<109I", *difat)

    def entry(name, kind, child, start, size):
        raw = name.encode("utf-16-le") + b"\x00\x00" if name else b""
        e = raw + b"\x00" * (64 - len(raw))
        e += struct.pack("<HBB", len(raw), kind, 1)
        e += struct.pack("<III", nostream, nostream, child)
        e += b"\x00" * 16 + struct.pack("<I", 0) + b"\x00" * 16
        e += struct.pack("<IQ", start, size)
        return e

    directory = entry("Root Entry", 5, 1, end, 0) + entry(name, 2, nostream, first, len(stream))
    directory += entry("", 0, nostream, 0, 0) * 2
    return header + struct.pack("<%dI" % len(fat), *fat) + directory + stream_padded


def biff5_workbook_stream():
    def bstr(text, wide=False):
        raw = text.encode("cp1251")
        return (struct.pack("<H", len(raw)) if wide else struct.pack("<B", len(raw))) + raw

    def bof5(kind):
        return rec(0x0809, struct.pack("<HHHH", 0x0500, kind, 0x0DBB, 0x07CC))

    def font5():
        return rec(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 204, 0) + bstr("Arial"))

    def xf5(ifmt, style):
        return rec(0x00E0, struct.pack("<HHH", 0, ifmt, 0xFFF5 if style else 0x0001) + b"\x20\x00" + b"\x00" * 8)

    def ref5(row, col):
        return struct.pack("<BHB", 0x24, row | 0xC000, col)

    def formula5(row, col, result, rgce):
        if isinstance(result, bool):
            cached = struct.pack("<BBBBHH", 1, 0, int(result), 0, 0, 0xFFFF)
        elif isinstance(result, float):
            cached = struct.pack("<d", result)
        else:
            cached = struct.pack("<BBBBHH", 0, 0, 0, 0, 0, 0xFFFF)
        out = rec(0x0006, struct.pack("<HHH", row, col, XF_GENERAL) + cached + struct.pack("<HIH", 0, 0, len(rgce)) + rgce)
        if isinstance(result, str):
            out += rec(0x0207, bstr(result, wide=True))
        return out

    body = bof5(0x0010)
    body += rec(0x0200, struct.pack("<HHHHH", 0, 3, 0, 3, 0))
    body += rec(0x0204, struct.pack("<HHH", 0, 0, XF_GENERAL) + bstr("Объём", wide=True))
    body += rec(0x027E, struct.pack("<HHHI", 1, 0, XF_GENERAL, (22 << 2) | 0x02))
    body += rec(0x0203, struct.pack("<HHHd", 1, 1, XF_GENERAL, 0.55))
    body += formula5(1, 2, VOLUME, ref5(1, 0) + ref5(1, 1) + T_MUL)
    body += formula5(2, 0, "Водка", b"\x17" + bstr("Водка"))
    body += formula5(2, 1, True, ref5(1, 0) + ref5(1, 1) + T_GT)
    body += rec(0x000A)

    def globals_part(offset):
        g = bof5(0x0005)
        g += rec(0x0042, struct.pack("<H", 1251))
        g += rec(0x0022, struct.pack("<H", 0))
        g += b"".join(font5() for _ in range(5))
        g += b"".join(xf5(0, True) for _ in range(15))
        g += xf5(0, False)
        g += rec(0x0085, struct.pack("<IBB", offset, 0, 0) + bstr("Приход"))
        g += rec(0x000A)
        return g

    size = len(globals_part(0))
    return globals_part(size) + body


def xml_text(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def xlsx(path):
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"

    def text(ref, s):
        return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, xml_text(s))

    def num(ref, v):
        return '<c r="%s"><v>%r</v></c>' % (ref, v)

    def f(ref, expr, kind, value, style=None):
        attrs = ' r="%s"' % ref + (' t="%s"' % kind if kind else "") + (' s="%d"' % style if style else "")
        return "<c%s><f>%s</f><v>%s</v></c>" % (attrs, xml_text(expr), xml_text(value))

    def sheet(rows):
        body = "".join('<row r="%d">%s</row>' % (i + 1, "".join(cells)) for i, cells in enumerate(rows))
        return '<?xml version="1.0" encoding="UTF-8"?><worksheet %s><sheetData>%s</sheetData></worksheet>' % (ns, body)

    income = sheet([
        [text("A1", STRINGS[0]), text("B1", STRINGS[1]), text("C1", STRINGS[2])],
        [num("A2", 22), num("B2", 0.55), f("C2", "A2*B2", None, repr(VOLUME))],
        [f("A3", '"Водка"&" «Зимняя»"', "str", "Водка «Зимняя»"), f("B3", "A2>B2", "b", "1"),
         f("C3", "A2<B2", "b", "0")],
        [f("A4", "Справка!A1*2", None, "14"), f("B4", "Справка!B1", "str", "771501001"),
         f("C4", "Справка!A1>5", "b", "1")],
        [f("A5", "1/0", "e", "#DIV/0!"), f("B5", '""', "str", ""), f("C5", "DATE(2016,4,5)", None, "42465", 1)],
        [f("A6", 'REPT("ё",4110)&REPT("x",90)', "str", LONG_TEXT)],
    ])
    reference = sheet([[num("A1", 7), text("B1", STRINGS[3]), f("C1", "Приход!C2", None, repr(VOLUME))]])
    z = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
    put = z.writestr

    def writestr(name, data):  # a fixed time keeps the output the same from run to run
        put(zipfile.ZipInfo(name, date_time=(2016, 4, 5, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)

    z.writestr = writestr
    z.writestr("[Content_Types].xml",
               '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
               '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
               '<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
               '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
               '</Types>')
    z.writestr("_rels/.rels",
               '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % rel)
    z.writestr("xl/workbook.xml",
               '<?xml version="1.0" encoding="UTF-8"?><workbook %s xmlns:r="%s"><sheets>'
               '<sheet name="Приход" sheetId="1" r:id="rId1"/><sheet name="Справка" sheetId="2" r:id="rId2"/>'
               '</sheets></workbook>' % (ns, rel))
    z.writestr("xl/_rels/workbook.xml.rels",
               '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="{0}/worksheet" Target="worksheets/sheet1.xml"/>'
               '<Relationship Id="rId2" Type="{0}/worksheet" Target="worksheets/sheet2.xml"/>'
               '<Relationship Id="rId3" Type="{0}/styles" Target="styles.xml"/></Relationships>'.format(rel))
    z.writestr("xl/styles.xml",
               '<?xml version="1.0" encoding="UTF-8"?><styleSheet %s><fonts count="1"><font><sz val="10"/><name val="Arial"/></font></fonts>'
               '<fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders>'
               '<cellStyleXfs count="1"><xf/></cellStyleXfs>'
               '<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/></cellXfs></styleSheet>' % ns)
    z.writestr("xl/worksheets/sheet1.xml", income)
    z.writestr("xl/worksheets/sheet2.xml", reference)
    z.close()


if __name__ == "__main__":
    out_dir = sys.argv[1]
    with open(os.path.join(out_dir, "FormulaResults.xls"), "wb") as out:
        out.write(compound_file(workbook_stream()))
    xlsx(os.path.join(out_dir, "FormulaResults.xlsx"))
    with open(os.path.join(out_dir, "FormulaResultsBiff5.xls"), "wb") as out:
        out.write(compound_file(biff5_workbook_stream(), "Book"))
