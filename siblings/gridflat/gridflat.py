#!/usr/bin/env python3
"""Writes the first sheet of a BIFF spreadsheet (.xls) as comma-separated text.

gridflat.py INPUT OUTPUT: one row a line ending in CR LF, fields quoted as RFC 4180 says,
Windows-1252 text ('?' for what it cannot hold), whole numbers without ".0", dates as
YYYY-MM-DD. Input it cannot read (missing, not a BIFF workbook, encrypted, no sheet): a message
on stderr, exit 1, OUTPUT not written."""
import csv
import io
import sys

import xlrd

from sheetcells import cell_text


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: gridflat.py INPUT OUTPUT\n")
        return 1
    try:
        book = xlrd.open_workbook(argv[1], on_demand=True)
        if book.nsheets < 1:
            raise xlrd.XLRDError("the workbook has no sheet")
        sheet = book.sheet_by_index(0)
        text = io.StringIO()
        writer = csv.writer(text, lineterminator="\r\n")
        for r in range(sheet.nrows):
            writer.writerow([cell_text(c, book.datemode) for c in sheet.row(r)])
    except Exception as e:  # xlrd raises several kinds for unreadable input
        sys.stderr.write("gridflat: cannot read %s: %s\n" % (argv[1], e))
        return 1
    with open(argv[2], "wb") as out:
        out.write(text.getvalue().encode("cp1252", errors="replace"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
