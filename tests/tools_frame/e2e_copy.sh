#!/usr/bin/env bash
# Copies a PostgreSQL table into an SQLite file through the copy window of
# the real program: Copy Table… on the table, the SQLite connection chosen
# as the target (its database and schema lists load without further
# input), Copy Table and Rows. The rows hold NULLs beside empty texts,
# negative decimals, timestamps, booleans, line breaks and non-ASCII text.
# Judged by the file the program leaves: the copy's row count, a checksum
# over every row against the source, its key and its index. The screen
# with the copy in the tree is kept.
#
#   e2e_copy.sh QUILVANE SHOT_DIR
set -euo pipefail
. "$(dirname "$0")/flow.sh"

if inside; then
  copied() {
    python3 - "$profile/target.sqlite" <<'PY' 2>/dev/null
import sqlite3, sys
c = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
sys.exit(0 if c.execute("select count(*) from orders_copy").fetchone()[0] == 2500 else 1)
PY
  }
  copy_window_to_sqlite
  wait_enabled 990 730 "Copy Table and Rows"
  tap 990 730 "Copy Table and Rows"
  eventually copied || fail "the rows did not arrive"
  # The SQLite connection (opened in the tree when the window connected
  # it), its main schema: the copy is in the tree.
  settle
  has_text 60x14+65+360 || tap 80 336 "open the SQLite connection"
  wait_text 60x14+65+360 || fail "the SQLite schema did not show"
  tap 85 366 "open its main schema"
  wait_text 100x14+100+420 || fail "the copy is not in the tree"
  shot tools-frame-copy
  quit_program
  exit 0
fi

flow_needs python3
fresh_db quilvane_e2e_copy
sql -c "create table orders (id int primary key, customer text not null, total numeric(10,2), placed timestamp,
                             paid boolean, note text);
        insert into orders
        select g, 'customer ' || (g % 50),
               case when g % 11 = 0 then null else round(((g * 1337) % 200000 - 100000) / 100.0, 2) end,
               timestamp '2024-01-01' + g * interval '1 hour 1 second', g % 2 = 0,
               case when g % 7 = 0 then null when g % 13 = 0 then '' when g % 17 = 0 then E'line\nbreak ' || g
                    else 'Zoë ✓ \"' || g || '\", ok' end
        from generate_series(1, 2500) g;
        create index orders_customer on orders (customer);"
make_profile
sqlite_target
want=$(sql -c "select count(*) || ' ' || md5(string_agg(concat_ws('|', id, customer,
                 coalesce(to_char(total, 'FM999990.00'), '<null>'), to_char(placed, 'YYYY-MM-DD HH24:MI:SS'),
                 paid::int, coalesce(note, '<null>')), E'\n' order by id)) from orders")

drive_program "$@"

python3 - "$profile/target.sqlite" "$want" <<'PY'
import hashlib, sqlite3, sys
c = sqlite3.connect(sys.argv[1])
fail = []
rows = c.execute("select id, customer, total, placed, paid, note from orders_copy order by id").fetchall()
text = "\n".join("|".join([str(r[0]), r[1], "<null>" if r[2] is None else f"{r[2]:.2f}", r[3], str(r[4]),
                           "<null>" if r[5] is None else r[5]]) for r in rows)
got = f"{len(rows)} {hashlib.md5(text.encode()).hexdigest()}"
if got != sys.argv[2]: fail.append(f"the copy holds {got}, the source {sys.argv[2]}")
key = [r[1] for r in c.execute("pragma table_info(orders_copy)") if r[5]]
if key != ["id"]: fail.append(f"the copy's key is {key}")
indexed = [[col[2] for col in c.execute(f"pragma index_info('{i[1]}')")]
           for i in c.execute("pragma index_list(orders_copy)") if i[3] == "c"]
if ["customer"] not in indexed: fail.append(f"the copy's indexes are {indexed}")
if fail:
    print("FAIL:", "; ".join(fail)); sys.exit(1)
print("PASS", got)
PY
