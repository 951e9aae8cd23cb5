#!/usr/bin/env python3
"""Writes the first sheet of a BIFF workbook laid out as gridpush writes a grid, as line text.

gridpull.py INPUT OUTPUT: the sheet's row 1 holds the column names from A1 up to the first empty
cell (N of them); row 2 is a spacer row and is left out; the data rows run from row 3 to the last
row with a value in the first N columns. OUTPUT (Windows-1252, '?' for what it cannot hold, CR LF
line ends): N; the N column letters; the N names; then N lines a data row, one cell a line.
Cells as text: whole numbers without ".0", dates as YYYY-MM-DD, a line break as a blank; the
cell looks gridpush gives come back as its marks: red text "[r]", bold "[b]", yellow fill "[y]",
an italic second line after "%TIP%". Input it cannot read: a message on stderr, exit 1, OUTPUT
not written."""
import sys

import xlrd

import sheetcells

RED = (2, 10)       # red in the first and in the extended palette
YELLOW = (5, 13)


def column_letters(c):
    letters = ""
    c += 1
    while c:
        c, rest = divmod(c - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


def plain(text):
    return text.replace("\r\n", " ").replace("\r", " ").replace("\n", " ")


def cell_text(book, sheet, r, c):
    cell = sheet.cell(r, c)
    if cell.ctype != xlrd.XL_CELL_TEXT:
        return sheetcells.cell_text(cell, book.datemode)
    text = str(cell.value)
    marks = ""
    if cell.xf_index is not None and cell.xf_index < len(book.xf_list):
        xf = book.xf_list[cell.xf_index]
        font = book.font_list[xf.font_index] if xf.font_index < len(book.font_list) else None
        if font is not None and font.colour_index in RED:
            marks += "[r]"
        if font is not None and (font.bold or font.weight >= 700):
            marks += "[b]"
        if xf.background.fill_pattern and xf.background.pattern_colour_index in YELLOW:
            marks += "[y]"
    # gridpush's tip: an italic run that starts with the line break before it.
    for offset, font_index in sheet.rich_text_runlist_map.get((r, c), []):
        if (0 <= offset < len(text) and text[offset] == "\n" and font_index < len(book.font_list)
                and book.font_list[font_index].italic):
            return marks + plain(text[:offset]) + "%TIP%" + plain(text[offset + 1:])
    return marks + plain(text)


def read_grid(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    if book.nsheets < 1:
        raise xlrd.XLRDError("the workbook has no sheet")
    sheet = book.sheet_by_index(0)
    names = []
    if sheet.nrows > 0:
        for c in range(sheet.ncols):
            name = cell_text(book, sheet, 0, c)
            if name == "":
                break
            names.append(name)
    n = len(names)
    rows = []
    for r in range(2, sheet.nrows):
        rows.append([cell_text(book, sheet, r, c) if c < sheet.ncols else "" for c in range(n)])
    while rows and not any(rows[-1]):
        rows.pop()
    return names, rows


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: gridpull.py INPUT OUTPUT\n")
        return 1
    try:
        names, rows = read_grid(argv[1])
    except Exception as e:  # xlrd raises several kinds for unreadable input
        sys.stderr.write("gridpull: cannot read %s: %s\n" % (argv[1], e))
        return 1
    lines = [str(len(names))]
    lines += [column_letters(c) for c in range(len(names))]
    lines += names
    for row in rows:
        lines += row
    with open(argv[2], "wb") as out:
        out.write(("\r\n".join(lines) + "\r\n").encode("cp1252", errors="replace"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
