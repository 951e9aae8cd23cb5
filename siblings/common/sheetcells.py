"""Cell text as the spreadsheet stand-ins' readers (gridflat, gridpull) write it."""
import xlrd


def cell_text(cell, datemode):
    """An xlrd cell as text: empty cells empty, whole numbers without ".0", dates as YYYY-MM-DD
    (a value that is no date as its number), TRUE/FALSE, an error by its text, text as it is."""
    if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
        return ""
    if cell.ctype == xlrd.XL_CELL_NUMBER:
        value = cell.value
        if value == int(value) and abs(value) < 1e15:
            return str(int(value))
        return repr(value)
    if cell.ctype == xlrd.XL_CELL_DATE:
        try:
            y, m, d, _, _, _ = xlrd.xldate_as_tuple(cell.value, datemode)
        except (xlrd.xldate.XLDateError, ValueError):
            return repr(cell.value)
        return "%04d-%02d-%02d" % (y, m, d)
    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
        return "TRUE" if cell.value else "FALSE"
    if cell.ctype == xlrd.XL_CELL_ERROR:
        return xlrd.error_text_from_code.get(cell.value, "#ERR")
    return str(cell.value)
