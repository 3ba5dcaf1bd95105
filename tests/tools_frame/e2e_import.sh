#!/usr/bin/env bash
# Imports a CSV file of 10,000 rows into a new PostgreSQL table through the
# import window of the real program: Import CSV… on the public schema, the
# file typed into the file panel, the new table named, Import. The rows hold
# quoted commas and quotes, a line break inside a value, non-ASCII text,
# decimals, dates, booleans and empty values (NULL). Judged by the table
# the program leaves: its row count, a checksum over every row against the
# file, and the column types taken from the values. The screen after the
# import (the new table in the tree) is kept.
#
#   e2e_import.sh QUILVANE SHOT_DIR
set -euo pipefail
. "$(dirname "$0")/flow.sh"

if inside; then
  csv=$profile/people.csv
  open_connection
  menu_at 98 246 "the public schema's menu"
  tap 190 350 "Import CSV…"
  # The file panel opens with the window: the path typed as its file name.
  tap 519 549 "the file name field"
  typed "$csv"
  wait_enabled 469 579 "Open"
  tap 469 579 "Open"
  wait_text 200x16+670+128 || fail "the file was not read"
  tap 930 296 "the new table's name"
  press ctrl+a
  typed imported_people
  wait_enabled 1034 741 "Import 10,000 Rows"
  tap 1034 741 "Import 10,000 Rows"
  eventually rows_in imported_people 10000 || fail "the rows did not arrive"
  # The tree reloaded the schema: the new table is in it.
  tap 98 246 "open the public schema"
  shot tools-frame-import
  wait_text 130x14+100+300 || fail "the new table is not in the tree"
  quit_program
  exit 0
fi

flow_needs python3
fresh_db quilvane_e2e_import
make_profile
python3 - "$profile/people.csv" <<'PY'
import csv, datetime, sys
names = ["Ada", "O'Brien, \"Jr\"", "Zoë", "東京 branch", "line one\nline two", "plain"]
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    w.writerow(["id", "name", "amount", "born", "active", "note"])
    for i in range(1, 10001):
        born = datetime.date(1950, 1, 1) + datetime.timedelta(days=(i * 37) % 20000)
        w.writerow([i, f"{names[i % len(names)]} {i}", f"{(i * 7919) % 100000 / 100 - 300:.2f}",
                    born.isoformat(), "true" if i % 3 else "false", "" if i % 5 == 0 else f"n{i % 97}"])
PY
# The file's rows as the table must give them back, one line each.
want=$(python3 - "$profile/people.csv" <<'PY'
import csv, hashlib, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))[1:]
text = "\n".join("|".join([r[0], r[1], r[2], r[3], r[4], r[5] or "<null>"]) for r in rows)
print(len(rows), hashlib.md5(text.encode()).hexdigest())
PY
)

drive_program "$@"

got=$(sql -c "select count(*) || ' ' || md5(string_agg(concat_ws('|', id, name, to_char(amount::numeric, 'FM999990.00'),
               born::date, active::boolean::text, coalesce(note, '<null>')), E'\n' order by id)) from imported_people")
[ "$got" = "$want" ] || fail "the table holds $got, the file $want"
types=$(sql -c "select string_agg(data_type, ',' order by ordinal_position) from information_schema.columns
                where table_name = 'imported_people'")
[ "$types" = "bigint,text,numeric,date,boolean,text" ] || fail "the new table's columns are $types"
echo "PASS ($got)"
