#!/usr/bin/env python3
"""The tests' own view of a grid workbook, independent of gridpush and gridpull.

sheet.py read XLS TSV: the first sheet's cells as text, one row a line, cells separated by tabs.
sheet.py write TSV XLS: a new workbook whose first sheet holds those cells as text.
TSV is UTF-8; inside a cell a line break is written "\\n", a tab "\\t" and a backslash "\\\\"."""
import sys

import xlrd
import xlwt


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "t": "\t"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def read(xls, tsv):
    sheet = xlrd.open_workbook(xls).sheet_by_index(0)
    with open(tsv, "w", encoding="utf-8") as out:
        for r in range(sheet.nrows):
            out.write("\t".join(escape(str(c.value)) for c in sheet.row(r)) + "\n")


def write(tsv, xls):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Attributes")
    with open(tsv, encoding="utf-8") as f:
        for r, line in enumerate(f.read().split("\n")):
            for c, cell in enumerate(line.split("\t") if line else []):
                if cell:
                    sheet.write(r, c, unescape(cell))
    book.save(xls)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("read", "write"):
        sys.stderr.write("usage: sheet.py read XLS TSV | write TSV XLS\n")
        sys.exit(1)
    (read if sys.argv[1] == "read" else write)(sys.argv[2], sys.argv[3])
