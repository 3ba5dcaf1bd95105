#!/usr/bin/env bash
# Drives the real program on a private X screen with xdotool, on a database
# of its own on the harness's PostgreSQL holding two schemas, an identity
# and a serial key, a cascading foreign key, a check, an expression index,
# array and jsonb columns, a view and a comment. The database's "Dump…": the
# tools folder chosen in the file panel, the file typed, Custom archive,
# Dump. Its "Restore…": the tools folder remembered, the file picked in the
# file panel, a new database created first, Restore and Restore Now.
# Judged by what it leaves: the dump file (0600, a custom archive listing the
# objects), the tools folder in the settings file, and the restored
# database, which psql finds the same as the source in structure and rows.
#
#   e2e_dump.sh QUILVANE SHOT_DIR
set -euo pipefail
bin=$1 shots=$2
. "$(dirname "$0")/e2e_flow.sh"
tools=/usr/lib/postgresql/15/bin
[ -x $tools/pg_dump ] && [ -x $tools/pg_restore ] || { echo "SKIP: no PostgreSQL tools in $tools"; exit 77; }
db=quilvane_e2e_dumped restored=quilvane_e2e_restored
postgres_flow $db pg_restore
drop_databases $restored
at_exit "drop_databases $restored"
sql $db -c "
  CREATE TABLE e2e_authors (id int GENERATED ALWAYS AS IDENTITY PRIMARY KEY, name text NOT NULL UNIQUE);
  CREATE TABLE e2e_books (id bigserial PRIMARY KEY,
    author_id int NOT NULL REFERENCES e2e_authors ON DELETE CASCADE,
    title text NOT NULL, price numeric(8,2) CHECK (price >= 0), tags text[], meta jsonb);
  CREATE INDEX e2e_books_title ON e2e_books (lower(title));
  COMMENT ON TABLE e2e_books IS 'the shelf';
  INSERT INTO e2e_authors (name) SELECT 'author ' || g FROM generate_series(1, 30) g;
  INSERT INTO e2e_books (author_id, title, price, tags, meta)
    SELECT 1 + g % 30, 'Book ' || g, g * 1.25, ARRAY['t' || g % 7, 'x'], jsonb_build_object('n', g, 'odd', g % 2 = 1)
    FROM generate_series(1, 2000) g;
  CREATE VIEW e2e_author_totals AS
    SELECT a.name, count(*) AS books, sum(b.price) AS total FROM e2e_authors a JOIN e2e_books b ON b.author_id = a.id
    GROUP BY a.name;
  CREATE SCHEMA e2e_archive;
  CREATE TABLE e2e_archive.old_books AS SELECT id, title FROM e2e_books WHERE id % 9 = 0;"
# The database as psql sees it, one line per fact, for the source and the copy.
facts() {
  sql "$1" -c "
  SELECT line FROM (
    SELECT 'relation ' || n.nspname || '.' || c.relname || ' ' || c.relkind::text FROM pg_class c
      JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname IN ('public', 'e2e_archive')
    UNION ALL SELECT 'column ' || table_schema || '.' || table_name || '.' || column_name || ' ' || data_type || ' '
      || coalesce(column_default, '-') || ' ' || is_nullable || ' ' || is_identity
      FROM information_schema.columns WHERE table_schema IN ('public', 'e2e_archive')
    UNION ALL SELECT 'constraint ' || conrelid::regclass || ' ' || pg_get_constraintdef(oid) FROM pg_constraint
      WHERE connamespace IN ('public'::regnamespace, 'e2e_archive'::regnamespace)
    UNION ALL SELECT 'index ' || indexdef FROM pg_indexes WHERE schemaname IN ('public', 'e2e_archive')
    UNION ALL SELECT 'view ' || pg_get_viewdef('e2e_author_totals'::regclass)
    UNION ALL SELECT 'comment ' || obj_description('e2e_books'::regclass, 'pg_class')
    UNION ALL SELECT 'sequence ' || sequencename || ' ' || coalesce(last_value::text, '-') FROM pg_sequences
      WHERE schemaname = 'public'
    UNION ALL SELECT 'rows authors ' || count(*) || ' ' || md5(string_agg(t::text, ',' ORDER BY t.id)) FROM e2e_authors t
    UNION ALL SELECT 'rows books ' || count(*) || ' ' || md5(string_agg(t::text, ',' ORDER BY t.id)) FROM e2e_books t
    UNION ALL SELECT 'rows old_books ' || count(*) || ' ' || md5(string_agg(t::text, ',' ORDER BY t.id))
      FROM e2e_archive.old_books t
    UNION ALL SELECT 'rows totals ' || md5(string_agg(t::text, ',' ORDER BY t.name)) FROM e2e_author_totals t
  ) f(line) ORDER BY line"
}
want=$(facts $db)
grep -q "^rows books 2000 " <<<"$want" || { echo "FAIL: the source reads wrong:"; echo "$want"; exit 1; }

new_profile
mkdir -m 700 "$profile/backups"
write_connections "$(pg_connection e2e-pg "e2e pg" $db)"
dumpfile=$profile/backups/shop.dump

inner='
bin=$1 shots=$2 dumpfile=$3 restored=$4 tools=$5 flow=dump-flow
postgres_peer
tables_in() { [ "$(sql "$1" -c "SELECT count(*) FROM pg_tables WHERE tablename LIKE '"'"'%books'"'"'" 2>/dev/null)" = 2 ]; }
# In the file panel: a folder typed into its path field.
panel_folder() { click 650 236; press ctrl+a; typed "$1"; press Return; settle; }
start_program "$bin"
tree_open 75 186 || { shot failed; echo "FAIL: the connection did not open"; exit 1; }
# The database'"'"'s Dump…: the tools folder chosen, the file typed, Dump.
rclick 90 216
clicked 158 287 || { shot failed; echo "FAIL: Dump… did not open its window"; exit 1; }
clicked 369 210 || { shot failed; echo "FAIL: Choose Folder… did not open the file panel"; exit 1; }
panel_folder "$tools"
press_button 476 579 "Choose"
tap 686 328 "the file field"; press ctrl+a; typed "$dumpfile"
shot dump-window
press_button 959 705 "Dump"
eventually eval "pg_restore -l \"\$dumpfile\" >/dev/null 2>&1" || { shot failed; echo "FAIL: no whole archive at $dumpfile"; exit 1; }
settle
shot dumped
press Escape
# The database'"'"'s Restore…: the file picked in the panel, a new database.
rclick 90 216
clicked 164 326 || { shot failed; echo "FAIL: Restore… did not open its window"; exit 1; }
clicked 343 328 || { shot failed; echo "FAIL: Choose… did not open the file panel"; exit 1; }
panel_folder "$(dirname "$dumpfile")"
shown 450 274 "the dump in the file panel"
tap 450 274 "the dump in the file panel"
press_button 470 579 "Open"
tap 857 436 "the target database"; press ctrl+a; typed "$restored"
tap 952 481 "Create it first"
shot restore-window
# Restore: the question comes first.
wait_enabled 952 705 "Restore"
tap 952 705 "Restore"
press_button 933 705 "Restore Now"
eventually tables_in "$restored" || { shot failed; echo "FAIL: nothing was restored into $restored"; exit 1; }
settle
shot restored
quit_program
'
run_flow "$inner" "$bin" "$shots" "$dumpfile" "$restored" "$tools" || { echo "FAIL: the program run ended with $?"; exit 1; }

fail=0
no() { echo "FAIL: $*"; fail=1; }
mode=$(stat -c %a "$dumpfile")
[ "$mode" = 600 ] || no "the dump file is $mode"
listing=$(pg_restore -l "$dumpfile")
grep -q "Format: CUSTOM" <<<"$listing" || no "the dump is not a custom archive"
for object in "TABLE public e2e_books" "TABLE e2e_archive old_books" "VIEW public e2e_author_totals" \
              "INDEX public e2e_books_title" "FK CONSTRAINT public e2e_books e2e_books_author_id_fkey"; do
  grep -q "$object" <<<"$listing" || no "the archive lists no $object"
done
grep -q "\"PostgreSQL\": \"$tools\"" "$profile/Quilvane/settings.json" || no "the settings file doesn't hold the tools folder"
got=$(facts $restored 2>&1) || true
if [ "$got" != "$want" ]; then
  no "the restored database differs from the source:"
  diff <(echo "$want") <(echo "$got") | head -20
fi
[ $fail = 0 ] || exit 1
echo "PASS (screenshots: $shots/dump-flow-*.png)"
