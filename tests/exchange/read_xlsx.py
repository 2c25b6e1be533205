#!/usr/bin/python3
"""Reads a workbook with openpyxl and prints it as JSON: the sheet names in
order and every sheet's rows, text cells as strings and numbers as
numbers, empty cells as null. The tests read exported workbooks through it,
so the check does not rest on the writer's own code.

Text is read as spreadsheet programs read it: the format's _xHHHH_
escapes stand for the character HHHH (openpyxl leaves them as they are)."""
import json
import sys

import openpyxl
from openpyxl.utils.escape import unescape


def cell(value):
    return unescape(value) if isinstance(value, str) else value


book = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": book.sheetnames, "rows": {}}
for sheet in book.worksheets:
    out["rows"][sheet.title] = [[cell(v) for v in row] for row in sheet.iter_rows(values_only=True)]
json.dump(out, sys.stdout, ensure_ascii=False)
