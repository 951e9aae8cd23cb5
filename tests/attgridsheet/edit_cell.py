#!/usr/bin/env python3
"""Stands in for the user's spreadsheet program: edit_cell.py WORKBOOK NAME=VALUE...

Rewrites the first sheet of the workbook with the cells of the column headed NAME (row 1 holds
the names) set to VALUE in every row below the first two (names and the spacer row)."""
import sys

import xlrd
import xlwt


def main(argv):
    path, edits = argv[1], dict(a.split("=", 1) for a in argv[2:])
    src = xlrd.open_workbook(path).sheet_by_index(0)
    names = [str(src.cell_value(0, c)) for c in range(src.ncols)]
    book = xlwt.Workbook()
    out = book.add_sheet("Sheet1")
    for r in range(src.nrows):
        for c in range(src.ncols):
            value = src.cell_value(r, c)
            if r >= 2 and names[c] in edits:
                value = edits[names[c]]
            out.write(r, c, value)
    book.save(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
