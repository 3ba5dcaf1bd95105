// Shared by the node tests of `quilvane --mcp`: fixture files in a fresh
// folder, a TCP listener that never answers (a connection attempt to it
// waits, holding its database's turn), and the SDK's modules.
'use strict';
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { createRequire } = require('module');

const third = path.join(process.env.QUILVANE_SOURCE_DIR || path.join(__dirname, '../..'), 'third_party');
const sdk = createRequire(path.join(third, 'mcp-sdk', 'package.json'));

function fail(message) {
  console.error('FAIL: ' + message);
  process.exit(1);
}

function same(got, want, what) {
  const g = JSON.stringify(got), w = JSON.stringify(want);
  if (g !== w) fail(`${what}\n  got:  ${g}\n  want: ${w}`);
}

// A listener that accepts and stays silent.
async function silentPort() {
  const held = [];
  const server = net.createServer((s) => held.push(s));
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  server.unref();
  return server.address().port;
}

// The connections, settings and saved queries the server is given.
async function files() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quilvane-mcp-'));
  const port = await silentPort();
  // An empty file is an empty SQLite database.
  const sqlite = (id, name, shared) => {
    fs.writeFileSync(path.join(dir, id + '.sqlite'), '');
    return { id, name, driver: 'Sqlite', path: path.join(dir, id + '.sqlite'), mcp_enabled: shared };
  };
  const connections = [
    sqlite('c-shop', 'Shop', true),
    sqlite('c-payroll', 'Payroll', false),
    { id: 'c-slow', name: 'Slow', driver: 'Postgres', host: '127.0.0.1', port, database: 'slow', user: 'nobody',
      auth: 'NoPassword', ssl_mode: 'Disable', connect_timeout_secs: 60, mcp_enabled: true },
  ];
  const queries = [
    { id: 'q-orders', name: 'Open orders', description: 'Orders not shipped', tags: ['sales'],
      sql: 'select * from orders', conn_id: 'c-shop', database: 'main', created: 1, updated: 10 },
    { id: 'q-pay', name: 'Salaries', description: '', tags: [], sql: 'select * from pay', conn_id: 'c-payroll',
      database: '', created: 1, updated: 30 },
    { id: 'q-free', name: 'Scratch', description: 'No connection', tags: ['misc'], sql: 'select 1', conn_id: '',
      database: '', created: 1, updated: 20 },
  ];
  const f = {
    dir,
    config: path.join(dir, 'connections.json'),
    env: {
      ...process.env,
      QUILVANE_CONFIG: path.join(dir, 'connections.json'),
      QUILVANE_SETTINGS: path.join(dir, 'settings.json'),
      QUILVANE_QUERIES: path.join(dir, 'queries.json'),
    },
    write(list) { fs.writeFileSync(this.config, JSON.stringify(list)); },
    connections,
  };
  f.write(connections);
  fs.writeFileSync(f.env.QUILVANE_QUERIES, JSON.stringify(queries));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return f;
}

module.exports = { sdk, third, fail, same, files };
