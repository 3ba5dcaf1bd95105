#!/usr/bin/env bash
# Generates 1,000 rows of mock data into a PostgreSQL table through the
# Generate Data window of the real program: Generate Data… on the table,
# 1,000 rows picked once the referenced keys are read, Add 1,000 Rows. The
# table has a foreign key, a unique column, a CHECK rule and a NOT NULL
# date. Judged by the tables the program leaves: 1,000 new rows that keep
# every rule, the referenced table untouched. The window before the insert
# and the screen after it are kept.
#
#   e2e_mock.sh QUILVANE SHOT_DIR
set -euo pipefail
. "$(dirname "$0")/flow.sh"

if inside; then
  open_connection
  tap 98 246 "open the public schema"
  wait_text 60x14+100+330 || fail "the table did not show"
  menu_at 126 336 "the table's menu"
  tap 227 395 "Generate Data…"
  # The plan once the table's columns are in, the referenced keys once read.
  wait_text 40x14+840+150 || fail "the window did not build its plan"
  wait_text 150x14+584+334 || fail "the referenced keys were not read"
  tap 860 156 "1,000 rows"
  shot tools-frame-mock-window
  wait_enabled 1010 710 "Add 1,000 Rows"
  tap 1010 710 "Add 1,000 Rows"
  eventually rows_in visits 1000 || fail "the rows did not arrive"
  # The window closes on the answer.
  wait_gone 60x14+312+53 || fail "the window stayed open"
  settle
  shot tools-frame-mock-done
  quit_program
  exit 0
fi

flow_needs
fresh_db quilvane_e2e_mock
sql -c "create table customers (id serial primary key, name text not null);
        insert into customers (name) select 'customer ' || g from generate_series(1, 20) g;
        create table visits (id serial primary key, customer_id int not null references customers (id),
                             email varchar(80) unique, score int check (score between 0 and 100),
                             visited date not null, note text);"
make_profile
drive_program "$@"

got=$(sql -c "select count(*), count(distinct email), count(*) filter (where score not between 0 and 100),
                     count(distinct customer_id) <= 20, (select count(*) from customers) from visits")
[ "$got" = "1000|1000|0|t|20" ] || fail "visits and customers hold $got (rows|emails|bad scores|keys ok|customers)"
echo "PASS ($got)"
