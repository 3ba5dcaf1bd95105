#!/usr/bin/env bash
# Exports a console's result through the export window of the real program:
# a query of 300 rows (quoted commas and quotes, a line break in a value,
# NULLs, decimals, booleans, dates) sorted by its id column, newest first,
# then Export… to CSV into the downloads folder, and again as an Excel
# workbook; then, unsorted, to CSV over the first file: the Replace File
# question answered Cancel first (nothing written, the window stays), then
# Replace (in between, Ctrl+Shift+E and Escape after a click on the window
# leave the window under its question). Judged by the files: the workbook (read with openpyxl) in the
# sorted order with typed cells, the CSV replaced in the result's own
# order, and the remembered export folder. The screen with the question is
# kept.
#
#   e2e_export.sh QUILVANE SHOT_DIR
set -euo pipefail
. "$(dirname "$0")/flow.sh"

if inside; then
  csv="$profile/Downloads/Console 1.csv" xlsx="$profile/Downloads/Console 1.xlsx"
  # The export window's title: there while it is open.
  export_open() { has_text 90x14+157+83; }
  differs() { ! cmp -s "$1" "$2"; }
  open_connection
  # A console on the chosen connection.
  keys ctrl+t "New Query Console"
  typed "select g as id, 'row ' || g as label, case when g % 4 = 0 then null else 'x,\"y\" ' || chr(10) || 'z' end as tricky, g * 0.25 as amount, g % 2 = 0 as even, date '2024-02-27' + g as day from generate_series(1, 300) g"
  press ctrl+Return
  wait_pixel "945 370" blue || fail "the query gave no result"
  settle
  # Sorted by id, twice: descending.
  tap 367 446 "sort by id"
  tap 367 446 "sort by id descending"
  tap 976 377 "Export…"
  wait_enabled 1056 694 "Export to File"
  tap 1056 694 "Export to File (CSV)"
  eventually test -s "$csv" || fail "no CSV file"
  cp "$csv" "$profile/sorted.csv"
  keys ctrl+shift+e "Export Results (Ctrl+Shift+E)"
  tap 280 246 "the extractor list"
  tap 210 379 "Excel (xlsx)"
  wait_enabled 1056 694 "Export to File"
  tap 1056 694 "Export to File (xlsx)"
  eventually test -s "$xlsx" || fail "no workbook"
  # The grid back in the result's own order, then CSV over the first file.
  tap 367 446 "unsorted"
  keys ctrl+shift+e "Export Results again"
  tap 280 246 "the extractor list"
  tap 181 277 "CSV"
  wait_enabled 1056 694 "Export to File"
  tap 1056 694 "Export to File over the CSV"
  shot tools-frame-export
  tap 467 499 "Cancel in Replace File"
  cmp -s "$csv" "$profile/sorted.csv" || fail "Cancel wrote the file"
  settle
  export_open || fail "Cancel closed the export window"
  wait_enabled 1056 694 "Export to File"
  tap 1056 694 "Export to File over the CSV again"
  # The question blocks its window: Ctrl+Shift+E leaves it in front, and
  # Escape after a click on the window's title answers it (Cancel) rather
  # than closing the window under it.
  press ctrl+shift+e
  settle
  enabled_at 571 499 || fail "Ctrl+Shift+E brought the export window over its question"
  click 1000 90
  settle
  keys Escape "Escape after a click on the export window"
  export_open || fail "Escape closed the export window under its question"
  cmp -s "$csv" "$profile/sorted.csv" || fail "Escape wrote the file"
  wait_enabled 1056 694 "Export to File"
  tap 1056 694 "Export to File over the CSV a third time"
  tap 571 499 "Replace"
  eventually differs "$csv" "$profile/sorted.csv" || fail "Replace wrote nothing"
  quit_program
  exit 0
fi

flow_needs /usr/bin/python3
/usr/bin/python3 -c "import openpyxl" 2>/dev/null || { echo "SKIP: python3-openpyxl missing"; exit 77; }
fresh_db quilvane_e2e_export
make_profile
drive_program "$@"

/usr/bin/python3 - "$profile" <<'PY'
import csv, datetime, json, sys, openpyxl
home = sys.argv[1]
fail = []
def row(g):
    return (g, f"row {g}", None if g % 4 == 0 else 'x,"y" \nz', g * 0.25, g % 2 == 0,
            datetime.datetime(2024, 2, 27) + datetime.timedelta(days=g))
header = ["id", "label", "tricky", "amount", "even", "day"]
def as_text(r):
    return [str(r[0]), r[1], r[2] or "", f"{r[3]:.2f}", "t" if r[4] else "f", r[5].date().isoformat()]
for name, order in (("sorted.csv", range(300, 0, -1)), ("Downloads/Console 1.csv", range(1, 301))):
    with open(f"{home}/{name}", newline="", encoding="utf-8") as f:
        got = list(csv.reader(f))
    want = [header] + [as_text(row(g)) for g in order]
    if got != want:
        bad = next(i for i in range(min(len(got), len(want)) + 1) if i >= len(got) or i >= len(want) or got[i] != want[i])
        fail.append(f"{name} line {bad + 1}: {got[bad] if bad < len(got) else None} != {want[bad] if bad < len(want) else None}")
ws = openpyxl.load_workbook(f"{home}/Downloads/Console 1.xlsx").active
cells = list(ws.iter_rows(values_only=True))
want = [tuple(header)] + [row(g) for g in range(300, 0, -1)]
if cells != want:
    bad = next(i for i in range(min(len(cells), len(want)) + 1) if i >= len(cells) or i >= len(want) or cells[i] != want[i])
    fail.append(f"workbook row {bad + 1}: {cells[bad] if bad < len(cells) else None} != {want[bad] if bad < len(want) else None}")
with open(f"{home}/Quilvane/settings.json") as f:
    settings = json.load(f)
if settings.get("export_dir") != f"{home}/Downloads":
    fail.append(f"export folder remembered as {settings.get('export_dir')}")
if fail:
    print("FAIL:", "; ".join(fail)); sys.exit(1)
print("PASS")
PY
