#!/usr/bin/env python3
"""readback.py XLS: every non-empty cell of the first sheet as "row|col|marks|text", marks being
r (red), b (bold), y (yellow fill), i (an italic run); line breaks as "\\n"."""
import sys

import xlrd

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
