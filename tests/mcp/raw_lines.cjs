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
        if (v.jsonrpc !== '2.0' || !('id' in v)) fail('not a JSON-RPC reply: ' + l);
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

(async () => {
  const f = await files();

  const deep = '['.repeat(100000) + ']'.repeat(100000);
  const deepObject = '{"a":'.repeat(100000) + '1' + '}'.repeat(100000);
  // Request, expected reply (null: none), in the order they are sent.
  const cases = [
    ['{"jsonrpc":"2.0","id":1.50,"method":"ping"}', ok('1.50', '{}')],
    ['', null],
    [' \t ', null],
    [init(2, '{"protocolVersion":"2025-06-18"}'), version(2, '2025-06-18')],
    [init(3, '{"protocolVersion":"2025-03-26"}'), version(3, '2025-03-26')],
    [init(4, '{"protocolVersion":"2024-11-05"}'), version(4, '2024-11-05')],
    [init(5, '{"protocolVersion":"2031-01-01"}'), version(5, '2025-06-18')],
    [init(6, '{"protocolVersion":20250326}'), version(6, '2025-06-18')],
    [init(7), version(7, '2025-06-18')],
    ['{"jsonrpc":"2.0","id":8,"method":', 'parse error'],
    ['{"jsonrpc":"2.0","id":9,"method":"ping"}', ok(9, '{}')],
    [Buffer.from([0x7b, 0xff, 0xfe, 0x7d]), err('null', -32700, 'parse error: the line is not valid UTF-8')],
    ['{"jsonrpc":"2.0","id":10,"method":"ping"}', ok(10, '{}')],
    ['{"jsonrpc":"2.0","id":"11","method":"resources/list"}', err('"11"', -32601, 'method not found: resources/list')],
    ['{"jsonrpc":"2.0","id":null,"method":"ping"}', ok('null', '{}')],
    ['{"jsonrpc":"2.0","id":{"n":1.0e1},"method":"ping"}', ok('{"n":1.0e1}', '{}')],
    ['{"jsonrpc":"2.0","method":"resources/list"}', null],
    ['{"jsonrpc":"2.0","method":"ping"}', null],
    ['{"jsonrpc":"2.0","method":"notifications/initialized"}', null],
    ['{"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_connections"}}', null],
    ['{"jsonrpc":"2.0","method":"notifications/cancelled","id":12,"params":{"requestId":1}}', null],
    ['[{"jsonrpc":"2.0","id":13,"method":"ping"}]', null],
    ['"ping"', null],
    ['{"jsonrpc":"2.0","id":14,"method":"ping"}\r', ok(14, '{}')],
    // Nested 100,000 deep in the id, the params or a tool's arguments: an
    // error for the line, and the server still answers the next one.
    [`{"jsonrpc":"2.0","id":${deep},"method":"ping"}`, 'parse error'],
    [`{"jsonrpc":"2.0","id":16,"method":"ping","params":${deepObject}}`, 'parse error'],
    [`{"jsonrpc":"2.0","id":17,"method":"tools/call","params":{"name":"list_connections","arguments":{"a":${deep}}}}`,
      'parse error'],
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
