# Prints what a workbook holds as JSON: its sheets, frozen cell, autofilter,
# column widths and every cell of the first sheet with its type, number
# format and whether it is bold. Run with Debian's /usr/bin/python3.
import datetime
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter

wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
widths = {}
for dim in ws.column_dimensions.values():
    if dim.width:
        for i in range(dim.min, dim.max + 1):
            widths[get_column_letter(i)] = dim.width
rows = []
for row in ws.iter_rows():
    cells = []
    for c in row:
        v = c.value
        if isinstance(v, datetime.datetime):
            v = v.isoformat()
        cells.append([type(c.value).__name__, v, c.number_format, bool(c.font and c.font.b)])
    rows.append(cells)
print(json.dumps({"sheets": wb.sheetnames, "freeze": ws.freeze_panes, "filter": ws.auto_filter.ref,
                  "widths": widths, "rows": rows}))
