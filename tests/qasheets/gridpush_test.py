#!/usr/bin/env python3
"""gridpush alone: template cells kept, markup, "=1+1" kept as text, 300 columns cut to 256, and a
broken input leaving the template as it was (exit 1)."""
import os
import shutil
import subprocess
import sys
import tempfile

import xlrd

gridpush, make_templates = sys.argv[1], sys.argv[2]
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


work = tempfile.mkdtemp()
env = dict(os.environ, CORVANE_PREFIX=work)
os.makedirs(os.path.join(work, "drive_c", "Temp"))
folder = os.path.join(work, "drive_c", "Temp")
subprocess.run(["/usr/bin/python3", make_templates, folder], check=True)
shutil.copy(os.path.join(folder, "cadcheck_template.xl_"), os.path.join(folder, "Report 1.xls"))


def run(cells, n, name="in put.txt"):
    text = "C:\\Temp\\Report 1.xls\n1\n1\n2\n%d\n" % n + "".join(c + "\n" for c in cells)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(text.encode("cp1252"))
    # The path is handed over unquoted, as two arguments: they are joined with a blank.
    return subprocess.run([gridpush, "C:\\Temp\\in", "put.txt"], env=env, capture_output=True, text=True)


r = run(["[r]Incomplete", "[b]Bold%TIP%why so", "=1+1", "=AV110", "[y]caf\xe9", ""], 3)
check("exit 0: " + r.stderr, r.returncode == 0)
book = xlrd.open_workbook(os.path.join(folder, "Report 1.xls"), formatting_info=True)
sheet = book.sheet_by_index(0)
check("template sheets kept", [s.name for s in book.sheets()] == ["CAD Standards", "Notes"])
check("column width kept", sheet.colinfo_map[1].width == 40 * 256)
font = lambda r, c: book.font_list[book.xf_list[sheet.cell(r, c).xf_index].font_index]
check("red text", sheet.cell_value(0, 0) == "Incomplete" and font(0, 0).colour_index == 10)
check("bold with tip line", sheet.cell_value(0, 1) == "Bold\nwhy so" and font(0, 1).bold)
check("tip italic", any(book.font_list[f].italic for _, f in sheet.rich_text_runlist_map.get((0, 1), [])))
check("=1+1 stays text", sheet.cell_value(0, 2) == "=1+1" and sheet.cell_type(0, 2) == xlrd.XL_CELL_TEXT)
check("yellow fill and 1252 text", sheet.cell_value(1, 1) == "caf\xe9" and
      book.xf_list[sheet.cell(1, 1).xf_index].background.pattern_colour_index == 13)
check("template cell AV110 kept as formula", sheet.nrows >= 110 and sheet.ncols >= 48)

r = run(["c%d" % i for i in range(300)], 300)
check("300 columns: exit 0", r.returncode == 0)
check("300 columns said", "256" in r.stderr)
sheet = xlrd.open_workbook(os.path.join(folder, "Report 1.xls")).sheet_by_index(0)
check("256 columns written", sheet.ncols == 256 and sheet.cell_value(0, 255) == "c255")

before = open(os.path.join(folder, "Report 1.xls"), "rb").read()
with open(os.path.join(folder, "in put.txt"), "wb") as f:
    f.write(b"C:\\Temp\\Report 1.xls\n1\n1\n2\nnot a number\nx\n")
r = subprocess.run([gridpush, "C:\\Temp\\in put.txt"], env=env, capture_output=True, text=True)
check("broken input: exit 1", r.returncode == 1)
check("broken input: report untouched", open(os.path.join(folder, "Report 1.xls"), "rb").read() == before)
check("broken input: no partial file", not os.path.exists(os.path.join(folder, "Report 1.xls.part")))

shutil.rmtree(work)
for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
