#!/usr/bin/env python3
"""Writes the two QA report templates the add-in copies to each report before gridpush fills it.

make_qa_templates.py FOLDER: FOLDER/cadcheck_template.xl_ and FOLDER/attr_template.xl_, BIFF8
workbooks (xlwt). The CAD template's cell AV110 holds the count of stamped drawings ("OK" in the
"CAD Stamp" column C from row 6), written as a text starting "=" that gridpush turns into a
formula; both set column widths that gridpush keeps."""
import os
import sys

import xlwt


def cad_template(path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("CAD Standards")
    for c, width in enumerate([16, 40, 14, 22, 22, 22, 22, 22, 22, 22]):
        sheet.col(c).width = width * 256
    sheet.write(109, 47, '=COUNTIF(C6:C65536,"OK")')
    book.add_sheet("Notes").write(0, 0, "Corvane CAD standards report")
    book.save(path)


def attr_template(path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Attributes")
    sheet.col(0).width = 16 * 256
    sheet.col(1).width = 40 * 256
    for c in range(2, 40):
        sheet.col(c).width = 20 * 256
    book.save(path)


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        sys.stderr.write("usage: make_qa_templates.py FOLDER\n")
        return 1
    cad_template(os.path.join(argv[1], "cadcheck_template.xl_"))
    attr_template(os.path.join(argv[1], "attr_template.xl_"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
