// The protocol's SDK client drives `quilvane --mcp` over standard input and
// output: the tool list passes its schema checks, and the connection and
// saved-query tools answer as a client sees them.
'use strict';
const { sdk, fail, same, files } = require('./fixture.cjs');
const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = sdk('@modelcontextprotocol/sdk/client/stdio.js');

const bin = process.argv[2];

(async () => {
  const f = await files();
  const transport = new StdioClientTransport({ command: bin, args: ['--mcp'], env: f.env, stderr: 'inherit' });
  const client = new Client({ name: 'quilvane-test', version: '1.0.0' });
  await client.connect(transport);
  // Every message that reaches the client, to see what was not sent.
  const seen = [];
  const deliver = transport.onmessage;
  transport.onmessage = (m) => { seen.push(m); deliver(m); };

  same(client.getServerVersion(), { name: 'quilvane', title: 'Quilvane', version: '0.1.0' }, 'server info');
  const { tools } = await client.listTools();
  same(tools.map((t) => t.name), ['list_connections', 'list_databases', 'list_schemas', 'list_objects',
    'describe_table', 'get_ddl', 'run_query', 'compare_tables', 'list_saved_queries', 'get_saved_query',
    'list_shared_folders', 'list_directory', 'read_file', 'file_info', 'search_files', 'write_file', 'create_folder',
    'move_path', 'delete_path'], 'tool names');
  same(tools[0].inputSchema, { type: 'object', properties: {} }, 'list_connections schema');
  same(tools[6].inputSchema.properties.max_rows,
    { type: 'integer', minimum: 1, maximum: 5000, description: 'Rows to return (default 200)' }, 'max_rows schema');

  const call = async (name, args) => {
    const r = await client.callTool({ name, arguments: args });
    if (r.isError) return { error: r.content[0].text };
    same(JSON.parse(r.content[0].text), r.structuredContent, name + ': text and structured content');
    return r.structuredContent;
  };

  // Nothing shared yet: the note says how to share.
  f.write(f.connections.map((c) => ({ ...c, mcp_enabled: false })));
  same(await call('list_connections', {}), { connections: [], note: 'No connections are shared yet. In Quilvane, ' +
    'edit a connection and turn on "Available to AI assistants (MCP)" on its Options tab.' }, 'nothing shared');
  f.write(f.connections);
  const shop = { name: 'Shop', type: 'SQLite', default_database: 'main', read_only: true, connected: false };
  const slow = { name: 'Slow', type: 'PostgreSQL', default_database: 'slow', read_only: true, connected: false };
  same(await call('list_connections', { ignored: 1 }), { connections: [shop, slow] }, 'shared connections');

  // Found by id, by name and by name in other letter case.
  for (const connection of ['c-shop', 'Shop', ' sHoP '])
    same(await call('list_databases', { connection }), { databases: ['main'] }, 'list_databases on ' + connection);
  same((await call('list_connections', {})).connections[0].connected, true, 'opened by the calls before');

  const payroll = 'no connection named "Payroll" is available; use list_connections';
  const texts = [
    ['list_databases', {}, 'connection is required'],
    ['list_databases', { connection: '  ' }, 'connection is required'],
    ['list_databases', { connection: 'Payroll' }, payroll],
    ['list_databases', { connection: 'nowhere' }, 'no connection named "nowhere" is available; use list_connections'],
    ['get_saved_query', { name: ' ' }, 'name is required'],
  ];
  for (const [name, args, text] of texts) same(await call(name, args), { error: text }, `${name} ${JSON.stringify(args)}`);
  // A tool that doesn't exist is the client's mistake, with or without a connection.
  for (const args of [{ connection: 'Shop' }, {}]) {
    const refused = await client.callTool({ name: 'frobnicate', arguments: args }).then(() => null, (e) => e);
    same(refused && [refused.code, refused.message.includes('unknown tool: frobnicate')], [-32602, true],
      'frobnicate ' + JSON.stringify(args));
  }

  // A query of the unshared connection is listed and handed out with its
  // connection's name; the connection itself stays out of reach.
  same(await call('list_saved_queries', {}), { queries: [
    { name: 'Salaries', description: '', tags: [], connection: 'Payroll', database: '' },
    { name: 'Scratch', description: 'No connection', tags: ['misc'], connection: null, database: '' },
    { name: 'Open orders', description: 'Orders not shipped', tags: ['sales'], connection: 'Shop', database: 'main' },
  ] }, 'saved queries');
  same((await call('list_saved_queries', { search: ' SALES ' })).queries.map((q) => q.name), ['Open orders'], 'search');
  same(await call('get_saved_query', { name: 'open ORDERS' }), { name: 'Open orders', description: 'Orders not shipped',
    tags: ['sales'], connection: 'Shop', database: 'main', sql: 'select * from orders' }, 'get_saved_query');
  for (const name of ['Salaries', 'q-pay'])
    same(await call('get_saved_query', { name }), { name: 'Salaries', description: '', tags: [], connection: 'Payroll',
      database: '', sql: 'select * from pay' }, 'unshared query ' + name);

  // A call waiting for its turn behind one that hangs on connecting: once
  // cancelled it gets no reply, while a later ping is answered.
  const first = client.callTool({ name: 'list_databases', arguments: { connection: 'Slow' } }).catch(() => {});
  const abort = new AbortController();
  const second = client.callTool({ name: 'list_databases', arguments: { connection: 'Slow' } }, undefined,
    { signal: abort.signal }).then(() => 'answered', () => 'aborted');
  await new Promise((ok) => setTimeout(ok, 300));
  const before = seen.length;
  abort.abort();
  same(await second, 'aborted', 'the cancelled call on the client side');
  await client.ping();
  await new Promise((ok) => setTimeout(ok, 500));
  const after = seen.slice(before);
  same(after.length, 1, 'messages after the cancellation (only the ping reply): ' + JSON.stringify(after));
  same(after[0].result, {}, 'the ping reply');
  void first;
  await client.close();
  console.log('sdk client: ok');
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
