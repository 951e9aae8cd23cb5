#!/usr/bin/env python3
"""readback.py XLS: every non-empty cell of the first sheet as "row|col|marks|text", marks being
r (red), b (bold), y (yellow fill), i (an italic run); line breaks as "\\n". Then every formula of
the first sheet as "row|col|f|=FORMULA" (xlrd keeps only a formula's cached result, so the records
are read from the workbook stream)."""
import struct
import sys

import xlrd
from xlrd import compdoc, formula

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        cell = sheet.cell(r, c)
        if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) and cell.xf_index == 15:
            continue
        xf = book.xf_list[cell.xf_index]
        font = book.font_list[xf.font_index]
        marks = ""
        if font.colour_index == 10:
            marks += "r"
        if font.bold:
            marks += "b"
        if xf.background.pattern_colour_index == 13:
            marks += "y"
        runs = sheet.rich_text_runlist_map.get((r, c), [])
        if any(book.font_list[f].italic for _, f in runs):
            marks += "i"
        value = cell.value
        if isinstance(value, float) and value == int(value):
            value = int(value)
        text = str(value).replace("\n", "\\n")
        if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) and not marks:
            continue
        print("%d|%d|%s|%s" % (r, c, marks, text))

# FORMULA records (0x0006) of the first sheet: between the second BOF and the second EOF.
stream = compdoc.CompDoc(open(sys.argv[1], "rb").read()).get_named_stream("Workbook")
pos, bofs = 0, 0
while pos + 4 <= len(stream):
    kind, size = struct.unpack_from("<HH", stream, pos)
    body = stream[pos + 4:pos + 4 + size]
    pos += 4 + size
    if kind == 0x0809:
        bofs += 1
    elif kind == 0x000A and bofs == 2:
        break
    elif kind == 0x0006 and bofs == 2 and len(body) >= 22:
        r, c = struct.unpack_from("<HH", body, 0)
        length = struct.unpack_from("<H", body, 20)[0]
        try:
            text = formula.decompile_formula(book, body[22:22 + length], length, formula.FMLA_TYPE_CELL,
                                             browx=r, bcolx=c, r1c1=0)
        except Exception as e:  # an unreadable formula still shows where it is
            text = "?%s" % e
        print("%d|%d|f|=%s" % (r, c, text))
