// Queries that pass the words but call server functions whose effects a
// read-only transaction doesn't hold back: refused on connections without
// writes, naming the function, while a mere mention of such a name runs;
// and session locks taken out of the check's sight are let go after the call.
'use strict';
const fs = require('fs');
const path = require('path');
const { fail, same, setup, start, scalar } = require('./fixture.cjs');

const refused = (why) => 'This connection is read-only for AI assistants, so only queries can run (' + why +
  '). The user can allow changes in Quilvane: edit the connection, Options tab.';
const outside = (name) => refused(name + '() acts outside the read-only transaction');
const files = (name) => refused(name + "() reads the server's files");
const text = (name) => refused(name + '() runs SQL held in a string');

(async () => {
  const f = setup();
  const exported = path.join(f.dir, 'exported.txt');
  const s = await start(f);

  // The extensions whose calls are refused, where this server has them.
  for (const ext of ['dblink', 'lo']) {
    const r = await s.call('run_query', { connection: 'pg_w', sql: `CREATE EXTENSION IF NOT EXISTS ${ext}` });
    if (r.error) console.log(`note: ${ext} is not installed here, its calls are checked by name alone`);
  }
  await s.run('pg_w', `CREATE OR REPLACE FUNCTION mcpe_lock() RETURNS bool LANGUAGE sql
      AS $$ SELECT pg_try_advisory_lock(4711) $$`);
  await s.run('my_w', `DROP FUNCTION IF EXISTS mcpe_lock;
    CREATE FUNCTION mcpe_lock() RETURNS int NO SQL RETURN GET_LOCK('mcpe', 0)`);
  const victim = await scalar(s, 'pg_w', 'SELECT pg_backend_pid()');

  const calls = [
    ['pg_r', `SELECT lo_export(lo_from_bytea(0, 'x'), '${exported}')`, outside('lo_export')],
    ['pg_r', 'SELECT lo_unlink(1)', outside('lo_unlink')],
    ['pg_r', "SELECT lo_import('/etc/hostname')", files('lo_import')],
    ['pg_r', "SELECT dblink_exec('host=127.0.0.1 port=1 dbname=x', 'DELETE FROM t')", outside('dblink_exec')],
    ['pg_r', "SELECT * FROM dblink('host=127.0.0.1 port=1', 'SELECT 1') AS t(a int)", outside('dblink')],
    ['pg_r', `SELECT pg_terminate_backend(${victim})`, outside('pg_terminate_backend')],
    ['pg_r', `SELECT pg_cancel_backend(${victim})`, outside('pg_cancel_backend')],
    ['pg_r', 'SELECT pg_advisory_lock(4711)', outside('pg_advisory_lock')],
    ['pg_r', 'SELECT pg_try_advisory_lock_shared(4711)', outside('pg_try_advisory_lock_shared')],
    ['pg_r', "SELECT pg_read_file('PG_VERSION')", files('pg_read_file')],
    ['pg_r', "SELECT * FROM pg_ls_dir('.')", files('pg_ls_dir')],
    ['pg_r', "SELECT size FROM pg_stat_file('PG_VERSION')", files('pg_stat_file')],
    ['pg_r', 'SELECT 1; SELECT pg_reload_conf()', outside('pg_reload_conf')],
    ['pg_r', 'SELECT pg_stat_reset()', outside('pg_stat_reset')],
    // However it is written: qualified, quoted, with a comment before its parenthesis.
    ['pg_r', "SELECT pg_catalog.pg_read_file('PG_VERSION')", files('pg_read_file')],
    ['pg_r', `SELECT "pg_read_file"('PG_VERSION')`, files('pg_read_file')],
    ['pg_r', "SELECT PG_READ_FILE /* x */ ('PG_VERSION')", files('PG_READ_FILE')],
    // Unicode-escaped names, with and without UESCAPE, are the same names.
    ['pg_r', `SELECT U&"pg\\005fread\\005ffile"('PG_VERSION')`, files('pg_read_file')],
    ['pg_r', `SELECT * FROM U&"pg!005fls!005fdir" UESCAPE '!'('.')`, files('pg_ls_dir')],
    ['pg_r', `SELECT U&"pg\\005fterminate\\005fbackend"(${victim})`, outside('pg_terminate_backend')],
    ['pg_r', `SELECT U&"lo#005fexport" UESCAPE '#'(lo_from_bytea(0, 'x'), '${exported}')`, outside('lo_export')],
    ['pg_r', `SELECT U&"pg\\005fadvisory\\005flock"(4711)`, outside('pg_advisory_lock')],
    ['pg_r', `SELECT U&"query\\005fto\\005fxml"('SELECT pg_reload_conf()', true, false, '')`, text('query_to_xml')],
    // SQL in a string would pass unread.
    ['pg_r', "SELECT query_to_xml('SELECT pg_reload_conf()', true, false, '')", text('query_to_xml')],
    ['my_r', "SELECT GET_LOCK('mcpe', 0)", outside('GET_LOCK')],
    ['my_r', "SELECT LOAD_FILE('/etc/hostname')", files('LOAD_FILE')],
    ['odbc_r', "SELECT pg_read_file('PG_VERSION')", files('pg_read_file')],
    ['odbc_my_r', "SELECT load_file('/etc/hostname')", files('load_file')],
  ];
  for (const [connection, sql, want] of calls)
    same(await s.call('run_query', { connection, sql }), { error: want }, `${connection}: ${sql}`);

  // The names as text, as names of columns or of a WITH query: nothing is called.
  const mentions = [
    ['pg_r', "SELECT 'pg_terminate_backend(1)' AS t"],
    ['pg_r', 'SELECT 1 AS "pg_read_file"'],
    ['pg_r', "SELECT 1 -- pg_read_file('PG_VERSION')"],
    ['pg_r', 'SELECT count(*) AS lo_export FROM pg_class'],
    ['pg_r', 'WITH pg_read_file(a) AS (SELECT 1) SELECT a FROM pg_read_file'],
    ['my_r', "SELECT 'LOAD_FILE(x)', 1 AS `get_lock`"],
  ];
  for (const [connection, sql] of mentions) await s.run(connection, sql);

  // Nothing of it happened.
  same(await scalar(s, 'pg_w', 'SELECT pg_backend_pid()'), victim, 'the other session lives');
  same(fs.existsSync(exported), false, 'no exported file');

  // A lock taken inside the database's own function is gone once the call ends.
  same(await scalar(s, 'pg_r', 'SELECT mcpe_lock()'), 't', 'PostgreSQL lock taken');
  same(await scalar(s, 'pg_w', "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"), '0',
    'PostgreSQL session lock let go');
  same(await scalar(s, 'my_r', 'SELECT mcpe_lock()'), '1', 'MariaDB lock taken');
  same(await scalar(s, 'my_w', "SELECT IS_FREE_LOCK('mcpe')"), '1', 'MariaDB session lock let go');

  // With writes allowed nothing is checked.
  same(await scalar(s, 'pg_w', "SELECT length(pg_read_file('PG_VERSION')) > 0"), 't', 'reads with writes allowed');

  await s.client.close();
  console.log('effects: ok');
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
