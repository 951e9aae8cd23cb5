#!/usr/bin/env python3
"""Writes a spreadsheet input (the module's SheetWriterInput file) into its BIFF8 workbook.

gridpush.py INPUT OUTPUT: INPUT is the input file (Windows-1252): line 1 the workbook's path,
lines 2-4 unused, line 5 N, then the cells one a line, N to a row. OUTPUT is where the workbook
is written (the caller renames it over the report when complete). The workbook named on line 1
(TEMPLATE, given as the third argument already mapped) is read with xlrd when present: its
sheets, cells and column widths are written again, and the input's rows go over the first sheet
from A1. Cell marks: a leading "[r]" red text, "[b]" bold, "[y]" yellow fill (several may lead);
the text after "%TIP%" becomes an italic second line. A bare cell reference ("=AV110") and a
template text starting "=" become formulas; any other input text stays text. Past 256 columns
or 65536 rows the rest is left out and said on stderr. Bad input: a message, exit 1."""
import os
import re
import sys

import xlrd
import xlwt

MAX_COLS = 256
MAX_ROWS = 65536
CELL_REF = re.compile(r"^=\$?[A-Za-z]{1,2}\$?[0-9]{1,5}$")
MARKS = ("[r]", "[b]", "[y]")

_styles = {}


def style(red, bold, yellow, italic=False):
    key = (red, bold, yellow, italic)
    if key not in _styles:
        st = xlwt.XFStyle()
        font = xlwt.Font()
        font.bold = bold
        font.italic = italic
        if red:
            font.colour_index = xlwt.Style.colour_map["red"]
        st.font = font
        if yellow:
            pattern = xlwt.Pattern()
            pattern.pattern = xlwt.Pattern.SOLID_PATTERN
            pattern.pattern_fore_colour = xlwt.Style.colour_map["yellow"]
            st.pattern = pattern
        if italic or red or bold:
            st.alignment.wrap = 1 if italic else 0
        _styles[key] = st
    return _styles[key]


def tip_font(red, bold):
    font = xlwt.Font()
    font.italic = True
    font.bold = bold
    if red:
        font.colour_index = xlwt.Style.colour_map["red"]
    return font


def read_input(path):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("cp1252", errors="replace")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    lines = [l[:-1] if l.endswith("\r") else l for l in lines]
    if len(lines) < 5:
        raise ValueError("fewer than five header lines")
    try:
        n = int(lines[4].strip())
    except ValueError:
        raise ValueError("line 5 is not a column count: %r" % lines[4])
    if n < 1:
        raise ValueError("column count %d is below 1" % n)
    cells = lines[5:]
    rows = [cells[i:i + n] for i in range(0, len(cells), n)]
    return lines[0], n, rows


def copy_template(path, book):
    """The template's sheets, cells and column widths; the first new sheet (or None)."""
    first = None
    if not path or not os.path.isfile(path) or os.path.getsize(path) == 0:
        return None
    try:
        src = xlrd.open_workbook(path, formatting_info=True)
    except Exception as e:  # xlrd raises several kinds for unreadable files
        sys.stderr.write("gridpush: template %s not read (%s); a new workbook is written\n" % (path, e))
        return None
    for index in range(src.nsheets):
        sheet = src.sheet_by_index(index)
        out = book.add_sheet(sheet.name, cell_overwrite_ok=True)
        if first is None:
            first = out
        for c, info in sheet.colinfo_map.items():
            if c < MAX_COLS:
                out.col(c).width = info.width
        for r in range(min(sheet.nrows, MAX_ROWS)):
            for c in range(min(sheet.ncols, MAX_COLS)):
                cell = sheet.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                value = cell.value
                if cell.ctype == xlrd.XL_CELL_TEXT and value.startswith("=") and len(value) > 1:
                    try:
                        out.write(r, c, xlwt.Formula(value[1:]))
                        continue
                    except Exception:
                        pass
                if cell.ctype == xlrd.XL_CELL_BOOLEAN:
                    value = bool(value)
                elif cell.ctype == xlrd.XL_CELL_ERROR:
                    value = xlrd.error_text_from_code.get(value, "#ERR")
                out.write(r, c, value)
    return first


def write_cell(sheet, r, c, text):
    if not text:
        return
    if text[0] not in "[=" and "%TIP%" not in text:   # the common plain cell
        sheet.write(r, c, text)
        return
    red = bold = yellow = False
    while text[:3] in MARKS:
        mark, text = text[:3], text[3:]
        red |= mark == "[r]"
        bold |= mark == "[b]"
        yellow |= mark == "[y]"
    tip = None
    cut = text.find("%TIP%")
    if cut >= 0:
        text, tip = text[:cut], text[cut + 5:]
    if tip is not None:
        sheet.write_rich_text(r, c, [text, ("\n" + tip, tip_font(red, bold))], style(red, bold, yellow, True))
        return
    if CELL_REF.match(text):
        sheet.write(r, c, xlwt.Formula(text[1:]), style(red, bold, yellow))
        return
    if text == "" and not (red or bold or yellow):
        return
    sheet.write(r, c, text, style(red, bold, yellow))


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: gridpush.py INPUT OUTPUT TEMPLATE\n")
        return 1
    try:
        _, n, rows = read_input(argv[1])
    except (OSError, ValueError) as e:
        sys.stderr.write("gridpush: cannot read %s: %s\n" % (argv[1], e))
        return 1
    book = xlwt.Workbook(encoding="utf-8")
    sheet = copy_template(argv[3], book)
    if sheet is None:
        sheet = book.add_sheet("Sheet1", cell_overwrite_ok=True)
    if n > MAX_COLS:
        sys.stderr.write("gridpush: %d columns; the first %d are written\n" % (n, MAX_COLS))
    if len(rows) > MAX_ROWS:
        sys.stderr.write("gridpush: %d rows; the first %d are written\n" % (len(rows), MAX_ROWS))
    try:
        for r, row in enumerate(rows[:MAX_ROWS]):
            c = 0
            for text in row[:MAX_COLS]:
                if text:
                    write_cell(sheet, r, c, text)
                c += 1
        book.save(argv[2])
    except Exception as e:
        sys.stderr.write("gridpush: cannot write %s: %s\n" % (argv[2], e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
