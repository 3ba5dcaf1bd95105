// Shared by the node tests of the query and catalog tools: the harness's
// peers as saved connections (each engine once read-only and once with
// writes allowed), `quilvane --mcp` started under the SDK client, and a
// call helper that answers the structured result or { error }.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { sdk, fail, same } = require('../mcp/fixture.cjs');
const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = sdk('@modelcontextprotocol/sdk/client/stdio.js');

const bin = process.argv[2];

function peer(name) {
  const dir = process.env.QUILVANE_PEERS_DIR;
  if (!dir) fail('QUILVANE_PEERS_DIR is not set');
  const file = path.join(dir, name + '.env');
  if (!fs.existsSync(file)) fail(`the ${name} peer is not running (${file})`);
  const values = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const eq = line.indexOf('=');
    if (eq > 0) values[line.slice(0, eq)] = line.slice(eq + 1);
  }
  return values;
}

// A fresh folder with the connections file; passwords come from a command
// that reads a 0600 file, as the connections file holds none.
function setup() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quilvane-mcp-query-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  const pg = peer('postgres'), my = peer('mariadb'), odbc = peer('odbc'), mongo = peer('mongo');
  const secret = (id, pw) => {
    const file = path.join(dir, 'pw-' + id);
    fs.writeFileSync(file, pw, { mode: 0o600 });
    return { auth: 'Command', password_command: `cat '${file}'` };
  };
  const pgBase = (id, more) => ({ id, name: id, driver: 'Postgres', host: pg.host, port: Number(pg.port), user: pg.user,
    database: pg.database, ssl_mode: 'Disable', mcp_enabled: true, ...secret(id, pg.password), ...more });
  const myBase = (id, more) => ({ id, name: id, driver: 'MariaDb', host: my.host, port: Number(my.port), user: my.user,
    database: my.database, ssl_mode: 'Disable', mcp_enabled: true, ...secret(id, my.password), ...more });
  const file = (id, driver, name, more) => ({ id, name: id, driver, path: path.join(dir, name), create_if_missing: true,
    mcp_enabled: true, ...more });
  const w = { mcp_allow_writes: true };
  const connections = [
    pgBase('pg_w', w), pgBase('pg_r'), pgBase('pg_cap', { max_fetch_rows: 10 }),
    myBase('my_w', w), myBase('my_r'),
    file('lite_w', 'Sqlite', 'w.sqlite', w), file('lite_r', 'Sqlite', 'r.sqlite'),
    // A DuckDB file is open read-only or for changes in one process, so
    // each mode has its own file; duck_r's is filled by an earlier server.
    file('duck_w', 'DuckDb', 'w.duckdb', w), file('duck_r', 'DuckDb', 'r.duckdb'),
    file('duck_fill', 'DuckDb', 'r.duckdb', w),
    { id: 'odbc_r', name: 'odbc_r', driver: 'Odbc', mcp_enabled: true,
      odbc_connection_string: `DSN=${odbc.dsn_postgres};UID=${pg.user};PWD=${pg.password}` },
    { id: 'odbc_my_r', name: 'odbc_my_r', driver: 'Odbc', mcp_enabled: true,
      odbc_connection_string: `DSN=${odbc.dsn_mariadb};UID=${my.user};PWD=${my.password};DATABASE=${my.database}` },
    { id: 'mongo_r', name: 'mongo_r', driver: 'MongoDb', mongo_uri: mongo.uri, database: 'mcp_query', auth: 'NoPassword', mcp_enabled: true },
  ];
  fs.writeFileSync(path.join(dir, 'connections.json'), JSON.stringify(connections), { mode: 0o600 });
  const env = { ...process.env, QUILVANE_CONFIG: path.join(dir, 'connections.json'),
    QUILVANE_SETTINGS: path.join(dir, 'settings.json'), QUILVANE_QUERIES: path.join(dir, 'queries.json'),
    ODBCSYSINI: odbc.ODBCSYSINI, ODBCINI: odbc.ODBCINI };
  return { dir, env, pg, my };
}

// `quilvane --mcp` under the SDK client; call() answers the structured
// result, or { error } with the error text.
async function start(f) {
  const transport = new StdioClientTransport({ command: bin, args: ['--mcp'], env: f.env, stderr: 'inherit' });
  const client = new Client({ name: 'quilvane-query-test', version: '1.0.0' });
  await client.connect(transport);
  const call = async (name, args, options) => {
    const r = await client.callTool({ name, arguments: args }, undefined, options);
    if (r.isError) return { error: r.content[0].text };
    same(JSON.parse(r.content[0].text), r.structuredContent, name + ': text and structured content');
    return r.structuredContent;
  };
  // A script that must run; its result.
  const run = async (connection, sql, more = {}) => {
    const r = await call('run_query', { connection, sql, ...more });
    if (r.error) fail(`${connection}: ${sql}\n  ${r.error}`);
    return r;
  };
  return { client, transport, call, run };
}

// The first cell of a query's only row.
async function scalar(s, connection, sql) {
  return (await s.run(connection, sql)).rows[0][0];
}

module.exports = { fail, same, peer, setup, start, scalar, bin };
