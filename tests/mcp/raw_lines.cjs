// `quilvane --mcp` fed raw lines: exact replies, in order, and nothing but
// JSON-RPC on standard output.
'use strict';
const { spawn } = require('child_process');
const { fail, same, files } = require('./fixture.cjs');

const bin = process.argv[2];

// Writes the chunks, closes standard input, and gives the output lines and
// the exit code.
function run(env, chunks) {
  return new Promise((resolve) => {
    const p = spawn(bin, ['--mcp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '', err = '';
    p.stdout.on('data', (d) => (out += d));
    p.stderr.on('data', (d) => (err += d));
    p.on('close', (code) => {
      if (out !== '' && !out.endsWith('\n')) fail('output does not end with a line feed: ' + out);
      const lines = out === '' ? [] : out.slice(0, -1).split('\n');
      for (const l of lines) {
        let v;
        try { v = JSON.parse(l); } catch { fail('not JSON on standard output: ' + l); }
        for (const r of Array.isArray(v) ? v : [v])
          if (r.jsonrpc !== '2.0' || !('id' in r)) fail('not a JSON-RPC reply: ' + l);
      }
      resolve({ lines, code, err });
    });
    for (const c of chunks) p.stdin.write(c);
    p.stdin.end();
  });
}

const ok = (id, result) => `{"jsonrpc":"2.0","id":${id},"result":${result}}`;
const err = (id, code, message) => `{"jsonrpc":"2.0","id":${id},"error":{"code":${code},"message":${JSON.stringify(message)}}}`;
const init = (id, params) => `{"jsonrpc":"2.0","id":${id},"method":"initialize"${params === undefined ? '' : ',"params":' + params}}`;
const version = (id, v) =>
  ok(id, `{"protocolVersion":"${v}","capabilities":{"tools":{"listChanged":false}},` +
    `"serverInfo":{"name":"quilvane","title":"Quilvane","version":"0.1.0"},"instructions":"Quilvane gives access to ` +
    `the database connections the user saved in the Quilvane app. Start with list_connections, then explore with ` +
    `list_databases, list_schemas, list_objects and describe_table before writing SQL; use the dialect named by the ` +
    `connection's type. Connections are read-only unless the user allowed changes for them."}`);

// What initialize must carry; the version as given.
const full = (v) => `{"protocolVersion":${JSON.stringify(v)},"capabilities":{},"clientInfo":{"name":"raw","version":"1"}}`;
const call = (id, params) => `{"jsonrpc":"2.0","id":${id},"method":"tools/call","params":${params}}`;
const badId = 'invalid request: "id" must be a string or an integer';
const badVersion = 'invalid request: "jsonrpc" must be "2.0"';
const badMethod = 'invalid request: "method" must be a string';
const notObject = 'invalid request: a message must be a JSON object';
const noBatch = 'invalid request: batches are not supported in protocol version 2025-06-18';
const tooDeep = 'parse error: nesting deeper than 128 levels';

(async () => {
  const f = await files();

  const deep = '['.repeat(100000) + ']'.repeat(100000);
  const deepObject = '{"a":'.repeat(100000) + '1' + '}'.repeat(100000);
  // Request, expected reply (null: none), in the order they are sent.
  const cases = [
    ['{"jsonrpc":"2.0","id":1.0,"method":"ping"}', ok('1.0', '{}')],
    ['', null],
    [' \t ', null],
    ['{"jsonrpc":"2.0","id":1e2,"method":"ping"}', ok('1e2', '{}')],
    [init(2, full('2025-06-18')), version(2, '2025-06-18')],
    [init(3, full('2025-03-26')), version(3, '2025-03-26')],
    [init(4, full('2024-11-05')), version(4, '2024-11-05')],
    [init(5, full('2031-01-01')), version(5, '2025-06-18')],
    // The params initialize must carry, each fault named.
    [init(6, full(20250326)), err(6, -32602, 'invalid params: protocolVersion must be a string, not 20250326')],
    [init(7), err(7, -32602, 'invalid params: initialize needs params with protocolVersion, capabilities and clientInfo')],
    [init(7.5, '"x"'), err('null', -32600, badId)],
    [init('"p"', '"x"'),
      err('"p"', -32602, 'invalid params: initialize needs params with protocolVersion, capabilities and clientInfo, not "x"')],
    [init('"q"', '{"protocolVersion":"2025-06-18","clientInfo":{"name":"a","version":"1"}}'),
      err('"q"', -32602, 'invalid params: capabilities is required')],
    [init('"r"', '{"protocolVersion":"2025-06-18","capabilities":[],"clientInfo":{"name":"a","version":"1"}}'),
      err('"r"', -32602, 'invalid params: capabilities must be an object, not []')],
    [init('"s"', '{"protocolVersion":"2025-06-18","capabilities":{}}'), err('"s"', -32602, 'invalid params: clientInfo is required')],
    [init('"t"', '{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"a"}}'),
      err('"t"', -32602, 'invalid params: clientInfo.version is required')],
    [init('"u"', '{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":1,"version":"1"}}'),
      err('"u"', -32602, 'invalid params: clientInfo.name must be a string, not 1')],
    ['{"jsonrpc":"2.0","id":8,"method":', 'parse error'],
    ['{"jsonrpc":"2.0","id":9,"method":"ping"}', ok(9, '{}')],
    [Buffer.from([0x7b, 0xff, 0xfe, 0x7d]), err('null', -32700, 'parse error: the line is not valid UTF-8')],
    ['{"jsonrpc":"2.0","id":10,"method":"ping"}', ok(10, '{}')],
    ['{"jsonrpc":"2.0","id":"11","method":"resources/list"}', err('"11"', -32601, 'method not found: resources/list')],
    // Held to JSON-RPC: what is no request is refused with -32600 (the id
    // echoed only when it is one), a client's response is never answered,
    // and a call that names no tool is refused before any connection.
    ['{"jsonrpc":"2.0","id":null,"method":"ping"}', err('null', -32600, badId)],
    ['{"jsonrpc":"2.0","id":{"n":1.0e1},"method":"ping"}', err('null', -32600, badId)],
    ['{"jsonrpc":"2.0","id":[1],"method":"ping"}', err('null', -32600, badId)],
    ['{"jsonrpc":"2.0","id":true,"method":"ping"}', err('null', -32600, badId)],
    ['{"jsonrpc":"2.0","id":1e400,"method":"ping"}', err('null', -32600, badId)],
    ['{"jsonrpc":"2.0","id":1.5,"method":"ping"}', err('null', -32600, badId)],
    ['{"jsonrpc":"2.0","id":-7,"method":"ping"}', ok(-7, '{}')],
    ['{"jsonrpc":"1.0","id":20,"method":"ping"}', err(20, -32600, badVersion)],
    ['{"id":21,"method":"ping"}', err(21, -32600, badVersion)],
    ['{"jsonrpc":2.0,"id":22,"method":"ping"}', err(22, -32600, badVersion)],
    ['{"jsonrpc":"1.0","method":"ping"}', err('null', -32600, badVersion)],
    ['{"jsonrpc":"2.0","id":23}', err(23, -32600, badMethod)],
    ['{"jsonrpc":"2.0","id":24,"method":7}', err(24, -32600, badMethod)],
    ['{"jsonrpc":"2.0","params":{}}', err('null', -32600, badMethod)],
    ['{"jsonrpc":"2.0","id":8,"result":{}}', null],
    ['{"jsonrpc":"2.0","id":9,"error":{"code":-1,"message":"no"}}', null],
    ['[]', err('null', -32600, 'invalid request: an empty batch')],
    ['[1,2]', err('null', -32600, noBatch)],
    ['42', err('null', -32600, notObject)],
    ['"hello"', err('null', -32600, notObject)],
    ['null', err('null', -32600, notObject)],
    ['true', err('null', -32600, notObject)],
    [call(25, '{"name":"drop_everything","arguments":{}}'), err(25, -32602, 'unknown tool: drop_everything')],
    [call(26, '{"arguments":{"connection":"Slow"}}'), err(26, -32602, 'invalid params: name is required: the tool to call')],
    [call(27, '{"name":7}'), err(27, -32602, 'invalid params: name must be a string, not 7')],
    ['{"jsonrpc":"2.0","id":29,"method":"tools/call"}',
      err(29, -32602, 'invalid params: tools/call needs params with the name of the tool to call')],
    [call(30, '[1]'), err(30, -32602, 'invalid params: the params of tools/call must be an object, not [1]')],
    // An argument of another type than its schema gives is refused naming
    // it and what was sent, before any connection is looked for.
    ...[
      ['list_databases', '{"connection":5}', 'connection must be a string, not 5'],
      ['run_query', '{"connection":"Shop","sql":["SELECT 1"]}', 'sql must be a string, not ["SELECT 1"]'],
      ['run_query', '{"connection":"Shop","sql":"SELECT 1","max_rows":"7"}',
        'max_rows must be a whole number from 1 to 5000, not "7"'],
      ['run_query', '{"connection":"Shop","sql":"SELECT 1","max_rows":true}',
        'max_rows must be a whole number from 1 to 5000, not true'],
      ['run_query', '{"connection":"Shop","sql":"SELECT 1","max_rows":"abc"}',
        'max_rows must be a whole number from 1 to 5000, not "abc"'],
      ['describe_table', '{"connection":"Shop","table":{"name":"t"}}', 'table must be a string, not {"name":"t"}'],
      ['get_saved_query', '{"name":false}', 'name must be a string, not false'],
      ['list_saved_queries', `{"search":[${'1,'.repeat(100)}1]}`,
        `search must be a string, not [${'1,'.repeat(39)}1…`],
      ['read_file', '{"path":"/tmp/x","start_line":"3"}', 'start_line must be a whole number, not "3"'],
      ['read_file', '{"path":"/tmp/x","max_lines":2.5}', 'max_lines must be a whole number, not 2.5'],
      ['write_file', '{"path":"/tmp/x","content":"a","mode":5}', 'mode must be a string, not 5'],
    ].map(([name, args, message], i) =>
      [call(`"arg${i}"`, `{"name":"${name}","arguments":${args}}`), err(`"arg${i}"`, -32602, 'invalid params: ' + message)]),
    [call(28, '{"name":"list_databases","arguments":[1]}'),
      err(28, -32602, 'invalid params: the arguments of list_databases must be an object')],
    ['{"jsonrpc":"2.0","method":"resources/list"}', null],
    ['{"jsonrpc":"2.0","method":"ping"}', null],
    ['{"jsonrpc":"2.0","method":"notifications/initialized"}', null],
    ['{"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_connections"}}', null],
    // A notification sent with an id is a request no method answers.
    ['{"jsonrpc":"2.0","method":"notifications/cancelled","id":12,"params":{"requestId":1}}',
      err(12, -32600, 'invalid request: notifications/cancelled is a notification and takes no id')],
    ['[{"jsonrpc":"2.0","id":13,"method":"ping"}]', err('null', -32600, noBatch)],
    ['"ping"', err('null', -32600, notObject)],
    ['{"jsonrpc":"2.0","id":14,"method":"ping"}\r', ok(14, '{}')],
    // Nested 100,000 deep in the id, the params or a tool's arguments: an
    // error for the line, with the request's id when it was read, and the
    // server still answers the next one.
    [`{"jsonrpc":"2.0","id":${deep},"method":"ping"}`, 'parse error'],
    [`{"jsonrpc":"2.0","id":16,"method":"ping","params":${deepObject}}`, err(16, -32700, tooDeep)],
    [`{"jsonrpc":"2.0","id":17,"method":"tools/call","params":{"name":"list_connections","arguments":{"a":${deep}}}}`,
      err(17, -32700, tooDeep)],
    [`{"jsonrpc":"2.0","params":${deepObject},"method":"ping","id":"after"}`, err('"after"', -32700, tooDeep)],
    ['{"jsonrpc":"2.0","id":18,"method":"ping"}', ok(18, '{}')],
  ];
  const chunks = cases.map(([l]) => (Buffer.isBuffer(l) ? Buffer.concat([l, Buffer.from('\n')]) : l + '\n'));
  // The last line needs no line feed.
  chunks.push('{"jsonrpc":"2.0","id":15,"method":"ping"}');
  const want = cases.map(([, r]) => r).filter((r) => r !== null).concat([ok(15, '{}')]);

  const r = await run(f.env, chunks);
  if (r.code !== 0) fail('exit code ' + r.code + '\n' + r.err);
  if (r.lines.length !== want.length) fail(`expected ${want.length} replies, got:\n${r.lines.join('\n')}`);
  want.forEach((w, i) => {
    if (w === 'parse error') {
      const v = JSON.parse(r.lines[i]);
      if (v.id !== null || v.error.code !== -32700 || !v.error.message.startsWith('parse error: '))
        fail('not a parse error reply: ' + r.lines[i]);
    } else if (r.lines[i] !== w) {
      fail(`reply ${i}\n  got:  ${r.lines[i]}\n  want: ${w}`);
    }
  });

  // A client that agreed on the version with batches gets one reply per
  // batch, holding a reply for each request in it.
  const batch = await run(f.env, [
    init(1, full('2025-03-26')) + '\n',
    '[{"jsonrpc":"2.0","id":2,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},3,' +
      call(4, '{"name":"nope"}') + ',{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list_saved_queries"}}]\n',
    '[{"jsonrpc":"2.0","method":"notifications/initialized"}]\n',
  ]);
  if (batch.code !== 0) fail('exit code ' + batch.code + '\n' + batch.err);
  same(batch.lines.length, 2, 'replies to an initialize and two batches, one of notifications only');
  const replies = JSON.parse(batch.lines[1]);
  same(replies.map((r) => [r.id, r.error ? r.error.code : 'ok']), [[null, -32600], [2, 'ok'], [4, -32602], [5, 'ok']],
    'the batch\'s replies');

  // Every request read before the end of input is answered before the
  // program exits, run after run.
  const pings = 20;
  const many = Array.from({ length: pings }, (_, i) => `{"jsonrpc":"2.0","id":${i},"method":"ping"}\n`).join('');
  for (let i = 0; i < 200; i++) {
    const r = await run(f.env, [many]);
    if (r.code !== 0 || r.lines.length !== pings) fail(`run ${i}: ${r.lines.length} of ${pings} replies, exit ${r.code}`);
  }

  // Input closed while a call waits on a database that never answers: the
  // reply still comes, then the program ends normally.
  f.write(f.connections.map((c) => (c.id === 'c-slow' ? { ...c, connect_timeout_secs: 2 } : c)));
  const slow = await run(f.env, ['{"jsonrpc":"2.0","id":"slow","method":"tools/call","params":{"name":"list_databases","arguments":{"connection":"Slow"}}}\n']);
  if (slow.code !== 0) fail('exit code after the call ' + slow.code + '\n' + slow.err);
  same(slow.lines.length, 1, 'replies to the call made before input ended');
  const v = JSON.parse(slow.lines[0]);
  same([v.id, v.result && v.result.isError], ['slow', true], 'the call that could not connect');
  console.log('raw lines: ok');
})().catch((e) => fail(e.stack || String(e)));
