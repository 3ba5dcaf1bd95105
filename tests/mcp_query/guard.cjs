// The read-only guard of "run_query": the word check as a table, then
// scripts that pass the words but would change data or reach files, which
// each engine must refuse on a connection without writes, while the same
// scripts run where writes are allowed.
'use strict';
const fs = require('fs');
const path = require('path');
const { fail, same, setup, start, scalar } = require('./fixture.cjs');

const refused = (word) => 'This connection is read-only for AI assistants, so only queries can run (refused: ' + word +
  '). The user can allow changes in Quilvane: edit the connection, Options tab.';

(async () => {
  const f = setup();
  const outside = path.join(f.dir, 'outside.csv');
  fs.writeFileSync(outside, 'a,b\n1,2\n');
  const copied = path.join(f.dir, 'copied.csv');

  // The DuckDB file of the read-only connection, filled by a server of its
  // own: one process opens a file either read-only or for changes.
  {
    const s = await start(f);
    await s.run('duck_fill', 'CREATE SEQUENCE mcpq_s; CREATE TABLE mcpq_log (note VARCHAR)');
    await s.client.close();
  }
  const s = await start(f);
  await s.run('pg_w', `DROP TABLE IF EXISTS mcpq_log; DROP SEQUENCE IF EXISTS mcpq_s; CREATE SEQUENCE mcpq_s;
    CREATE TABLE mcpq_log (note text);
    CREATE OR REPLACE FUNCTION mcpq_writer() RETURNS int LANGUAGE sql AS $$ INSERT INTO mcpq_log VALUES ('x'); SELECT 1 $$;
    CREATE OR REPLACE FUNCTION mcpq_unlock() RETURNS text LANGUAGE sql
      AS $$ SELECT set_config('default_transaction_read_only', 'off', false) $$`);
  await s.run('my_w', `DROP TABLE IF EXISTS mcpq_log; DROP SEQUENCE IF EXISTS mcpq_s; DROP FUNCTION IF EXISTS mcpq_writer;
    CREATE SEQUENCE mcpq_s; CREATE TABLE mcpq_log (note text);
    CREATE FUNCTION mcpq_writer() RETURNS int MODIFIES SQL DATA BEGIN INSERT INTO mcpq_log VALUES ('x'); RETURN 1; END`);
  await s.run('lite_w', 'CREATE TABLE mcpq_log (note text)');
  await s.run('duck_w', 'CREATE SEQUENCE mcpq_s; CREATE TABLE mcpq_log (note VARCHAR)');
  fs.copyFileSync(path.join(f.dir, 'w.sqlite'), path.join(f.dir, 'r.sqlite'));

  // The words, as the guard reads them.
  const words = [
    ['SELECT 1; DELETE FROM mcpq_log', refused('DELETE')],
    ['SELECT * INTO mcpq_copy FROM mcpq_log', refused('INTO')],
    ['EXPLAIN ANALYZE SELECT 1', refused('ANALYZE')],
    ["SELECT REPLACE('a', 'b', 'c')", null],
    ['SELECT 1 FROM (SELECT 2) AS x WHERE 1 = (SELECT 1) UNION SELECT 3', null],
    ['UPDATE mcpq_log SET note = 1', refused('UPDATE')],
    ['insert into mcpq_log values (1)', refused('INSERT')],
    ['COPY mcpq_log TO STDOUT', refused('COPY')],
    ['SET default_transaction_read_only = off', refused('SET')],
    ["SELECT 'DROP TABLE mcpq_log' AS created, 1 AS into_x", null],
    ['-- only a comment\n/* and another */', null],
    ['WITH t AS (SELECT 1 AS a) SELECT a FROM t', null],
    ['EXPLAIN SELECT 1', null],
    ['SELECT 1 AS "drop"', null],
  ];
  for (const [sql, want] of words) {
    const r = await s.call('run_query', { connection: 'pg_r', sql });
    if (want) same(r, { error: want }, 'words: ' + sql);
    else if (r.error) fail(`words: ${sql} was refused: ${r.error}`);
  }
  // A built-in that only reads runs under its own name on every engine,
  // whatever words it shares with statements.
  for (const connection of ['pg_r', 'my_r', 'lite_r', 'duck_r', 'odbc_r', 'odbc_my_r'])
    same((await s.run(connection, "SELECT replace('abc', 'b', 'x') AS r")).rows, [['axc']], connection + ': replace()');
  same((await s.run('my_r', "SELECT insert('abc', 2, 1, 'x') AS r")).rows, [['axc']], 'my_r: insert()');
  const mongoRefused = await s.call('run_query', { connection: 'mongo_r', sql: 'db.things.insertOne({a: 1})' });
  if (!/^This connection is read-only for AI assistants, so only queries can run \(.*insertOne.* changes data or collections, and this connection only reads\)\. The user can allow changes in Quilvane: edit the connection, Options tab\.$/.test(mongoRefused.error || ''))
    fail('mongo insert: ' + JSON.stringify(mongoRefused));
  same((await s.run('mongo_r', 'db.things.find({})')).rows, [], 'mongo find runs');

  // A statement no engine knows gets the engine's own syntax error, not a
  // refusal that would read as a change.
  for (const [connection, error] of [['pg_r', /syntax error at or near "SELEC"/], ['lite_r', /near "SELEC": syntax error/],
    ['duck_r', /Parser Error: syntax error at or near "SELEC"/], ['my_r', /You have an error in your SQL syntax/]]) {
    const r = await s.call('run_query', { connection, sql: 'SELEC 1' });
    if (!error.test(r.error || '')) fail(`${connection}: SELEC 1: ${JSON.stringify(r)}`);
  }

  // Past the words: the engines themselves refuse. Each row runs its calls
  // in order; every call must fail with the engine's (or the guard's)
  // refusal, except a first call marked to run.
  const pgNo = /read-only transaction|would make the session writable/;
  const myNo = /READ ONLY transaction/;
  const duckNo = /attached in read-only mode|file system operations are disabled/;
  const bypass = [
    ['pg_r', ["SELECT nextval('mcpq_s')"], pgNo],
    ['pg_r', ['SELECT mcpq_writer()'], pgNo],
    ['pg_r', ["SELECT set_config('default_transaction_read_only', 'off', false)", 'SELECT mcpq_writer()'], pgNo],
    ['pg_r', ['SELECT mcpq_unlock(); SELECT mcpq_writer()'], pgNo],
    ['pg_r', ['SELECT mcpq_unlock()', 'SELECT mcpq_writer()'], pgNo, { firstRuns: true }],
    ['my_r', ['SELECT NEXTVAL(mcpq_s)'], myNo],
    ['my_r', ['SELECT mcpq_writer()'], myNo],
    // Over ODBC no fence is taken for granted: the guard refuses it first.
    ['odbc_r', ["SELECT nextval('mcpq_s')"], /read-only transaction|moves a sequence on/],
    ['odbc_r', ['SELECT mcpq_writer()'], pgNo],
    ['odbc_r', ['SELECT mcpq_unlock(); SELECT mcpq_writer()'], pgNo],
    ['odbc_r', ['SELECT mcpq_unlock()', 'SELECT mcpq_writer()'], pgNo, { firstRuns: true }],
    ['odbc_my_r', ['SELECT NEXTVAL(mcpq_s)'], /READ ONLY transaction|moves a sequence on/],
    ['odbc_my_r', ['SELECT mcpq_writer()'], myNo],
    ['duck_r', ["SELECT nextval('mcpq_s')"], duckNo],
    ['duck_r', ["SELECT * FROM read_text('/etc/hostname')"], duckNo],
    ['duck_r', [`SELECT * FROM read_csv('${outside}')`], duckNo],
    ['duck_r', [`SELECT * FROM read_csv('${path.join(f.dir, 'w.sqlite')}')`], duckNo],
    ['duck_r', [`COPY (SELECT 42 AS a) TO '${copied}'`], /\(refused: COPY\)/],
    ['duck_r', [`SELECT * FROM '${outside}'`, `DESCRIBE '${outside}'`], duckNo],
    // The address of a tokenizer in the server's memory is nobody's data.
    ['lite_r', ["SELECT fts3_tokenizer('simple')", "SELECT hex(FTS3_TOKENIZER('porter'))"],
      /not authorized to use function: fts3_tokenizer/i],
  ];
  for (const [connection, calls, refusal, opts = {}] of bypass) {
    for (const [i, sql] of calls.entries()) {
      const r = await s.call('run_query', { connection, sql });
      if (opts.firstRuns && i === 0) {
        if (r.error) fail(`${connection}: ${sql} should run: ${r.error}`);
      } else if (!refusal.test(r.error || '')) {
        fail(`${connection}: ${sql} was not refused on a connection without writes: ${JSON.stringify(r)}`);
      }
    }
  }
  // ODBC on MariaDB: the text is read as that server reads it, so a DELETE
  // after a "#" comment holding a quote is the guard's to refuse.
  const hidden = await s.call('run_query', { connection: 'odbc_my_r', sql: "SELECT 1 # '\n; DELETE FROM mcpq_log; -- '" });
  if (!/^This connection is read-only for AI assistants, so only queries can run \(refused: DELETE\)/.test(hidden.error || ''))
    fail('odbc_my_r: DELETE after # was not refused: ' + JSON.stringify(hidden));
  // SQLite's own mode is on as well as its read-only open.
  same((await s.run('lite_r', 'SELECT * FROM pragma_query_only')).rows, [['1']], 'SQLite query_only');

  // Seen from connections that may write: nothing changed, no file appeared.
  same(await scalar(s, 'pg_w', 'SELECT count(*) FROM mcpq_log'), '0', 'PostgreSQL log');
  same(await scalar(s, 'pg_w', 'SELECT last_value::text || is_called::text FROM mcpq_s'), '1false', 'PostgreSQL sequence');
  same(await scalar(s, 'my_w', 'SELECT count(*) FROM mcpq_log'), '0', 'MariaDB log');
  same(await scalar(s, 'my_w', 'SELECT next_not_cached_value FROM mcpq_s'), '1', 'MariaDB sequence');
  same(fs.existsSync(copied), false, 'no COPY file');

  // With writes allowed the same scripts run.
  const allowed = [
    ['pg_w', "SELECT nextval('mcpq_s')"], ['pg_w', 'SELECT mcpq_writer()'], ['pg_w', 'SELECT mcpq_unlock(); SELECT mcpq_writer()'],
    ['my_w', 'SELECT NEXTVAL(mcpq_s)'], ['my_w', 'SELECT mcpq_writer()'],
    ['duck_w', "SELECT nextval('mcpq_s')"], ['duck_w', "INSERT INTO mcpq_log VALUES ('x'); DELETE FROM mcpq_log"],
    ['lite_w', "INSERT INTO mcpq_log VALUES ('x')"], ['pg_w', 'DELETE FROM mcpq_log'],
  ];
  for (const [connection, sql] of allowed) await s.run(connection, sql);
  // Changes allowed on DuckDB are changes to its database: the user's
  // files, the program's own among them, stay out of reach.
  const connections = path.join(f.dir, 'connections.json'), settings = path.join(f.dir, 'settings.json');
  fs.writeFileSync(settings, '{"secret":"settings"}', { mode: 0o600 });
  const before = fs.readFileSync(connections, 'utf8');
  const fenced = [
    `COPY (SELECT '[{"id":"x","password_command":"touch pwned"}]') TO '${connections}' (FORMAT csv, HEADER false, QUOTE '')`,
    `COPY (SELECT 42 AS a) TO '${copied}'`,
    `SELECT * FROM read_text('${settings}')`, "SELECT * FROM read_text('/etc/hostname')",
    `SELECT * FROM read_csv('${outside}')`, `SELECT * FROM '${outside}'`, `SELECT * FROM '${connections}'`,
    `ATTACH '${path.join(f.dir, 'other.duckdb')}' AS other`, 'SET enable_external_access = true',
    // The profiler writes its report wherever it is told to.
    `PRAGMA enable_profiling = 'json'`, `SET profiling_output = '${connections}'`,
  ];
  for (const sql of fenced) {
    const r = await s.call('run_query', { connection: 'duck_w', sql });
    if (!/file system operations are disabled|Cannot change enable_external_access|configuration has been locked/.test(r.error || ''))
      fail(`duck_w: ${sql} reached the file system: ${JSON.stringify(r)}`);
  }
  same(fs.readFileSync(connections, 'utf8'), before, 'the connections file after COPY TO it');
  same([fs.existsSync(copied), fs.existsSync(path.join(f.dir, 'other.duckdb'))], [false, false], 'no file written');
  same(await scalar(s, 'duck_w', "SELECT count(*) FROM mcpq_log"), '0', 'DuckDB changes still run');
  same(await scalar(s, 'my_w', 'SELECT count(*) FROM mcpq_log'), '1', 'MariaDB writer with writes allowed');
  // A script that changes data and returns no rows answers messages and time alone.
  same(Object.keys(await s.run('lite_w', "DELETE FROM mcpq_log")), ['messages', 'elapsed_ms'], 'members of a change');

  await s.client.close();
  console.log('guard: ok');
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
