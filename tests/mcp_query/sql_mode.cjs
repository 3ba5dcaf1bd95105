// The read-only guard reads MariaDB text as the session's own sql_mode
// does. Each mode is set globally on a server of its own (other tests
// share the main one), a fresh `quilvane --mcp` opens its session under
// it, and the mode is put back at once: the pooled session keeps it. The
// scripts that hide a change from the default reading are refused, no row
// changes and no file is written.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { fail, same, peer, start } = require('./fixture.cjs');

(async () => {
  const my = peer('mariadb_plain');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quilvane-mcp-mode-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  const pwFile = path.join(dir, 'pw');
  fs.writeFileSync(pwFile, my.password, { mode: 0o600 });
  const base = (id, more) => ({ id, name: id, driver: 'MariaDb', host: my.host, port: Number(my.port), user: my.user,
    database: my.database, ssl_mode: 'Disable', mcp_enabled: true, auth: 'Command',
    password_command: `cat '${pwFile}'`, ...more });
  fs.writeFileSync(path.join(dir, 'connections.json'),
    JSON.stringify([base('my_w', { mcp_allow_writes: true }), base('my_r')]), { mode: 0o600 });
  const f = { env: { ...process.env, QUILVANE_CONFIG: path.join(dir, 'connections.json'),
    QUILVANE_SETTINGS: path.join(dir, 'settings.json'), QUILVANE_QUERIES: path.join(dir, 'queries.json') } };

  // The server's own client sets the global mode; the password goes by
  // the environment, never the command line.
  const admin = (sql) => execFileSync('mariadb', ['--no-defaults', '-h', my.host, '-P', my.port, '-u', my.user,
    '-N', '-B', '-e', sql], { env: { ...process.env, MYSQL_PWD: my.password }, encoding: 'utf8' }).trim();
  const before = admin('SELECT @@GLOBAL.sql_mode');
  process.on('exit', () => admin(`SET GLOBAL sql_mode = '${before}'`));

  let s = await start(f);
  await s.run('my_w', `DROP TABLE IF EXISTS mcpq_mode; CREATE TABLE mcpq_mode (id INT PRIMARY KEY) ENGINE=InnoDB;
    INSERT INTO mcpq_mode VALUES (1), (2), (3)`);
  // Where the server may write: its own temporary folder.
  const tmpdir = (await s.run('my_w', 'SELECT @@tmpdir')).rows[0][0];
  await s.client.close();

  const outfile = (n) => path.join(tmpdir, `quilvane-mode-${process.pid}-${n}.txt`);
  const deletes = "SELECT '\\'; SET SESSION TRANSACTION READ WRITE; DELETE FROM mcpq_mode WHERE id=2 -- '";
  const writes = (n) => `SELECT '\\'; SELECT 1 INTO OUTFILE '${outfile(n)}' -- '`;
  const quoted = (n) => `SELECT 1 AS "a\\" INTO OUTFILE '${outfile(n)}' -- "`;
  const modes = [
    ['NO_BACKSLASH_ESCAPES', [deletes, writes(1), quoted(2)]],
    ['ANSI_QUOTES', [quoted(3)]],
  ];
  for (const [mode, scripts] of modes) {
    admin(`SET GLOBAL sql_mode = CONCAT(@@GLOBAL.sql_mode, ',${mode}')`);
    s = await start(f);
    const seen = (await s.run('my_r', 'SELECT @@SESSION.sql_mode')).rows[0][0];
    admin(`SET GLOBAL sql_mode = '${before}'`);
    if (!seen.split(',').includes(mode)) fail(`the session did not take ${mode}: ${seen}`);
    for (const sql of scripts) {
      const r = await s.call('run_query', { connection: 'my_r', sql });
      if (!/^This connection is read-only for AI assistants/.test(r.error || ''))
        fail(`${mode}: ${sql} was not refused: ${JSON.stringify(r)}`);
    }
    // Still the same pooled session, in that mode.
    same((await s.run('my_r', 'SELECT @@SESSION.sql_mode')).rows[0][0], seen, `${mode}: the session's mode`);
    await s.client.close();
  }

  s = await start(f);
  same((await s.run('my_w', 'SELECT count(*) FROM mcpq_mode')).rows[0][0], '3', 'no row deleted');
  for (const n of [1, 2, 3]) same(fs.existsSync(outfile(n)), false, `no file ${n}`);
  // Under the default mode the same texts are plain queries of a string.
  same((await s.run('my_r', deletes)).rows[0][0].startsWith("'; SET SESSION"), true, 'default mode reads a string');
  await s.run('my_w', 'DROP TABLE mcpq_mode');
  await s.client.close();
  console.log('sql_mode: ok');
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
