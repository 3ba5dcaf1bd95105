// `quilvane --mcp` against a server that misbehaves as no real one does, so
// a small one speaking PostgreSQL's protocol stands in for it: one that
// asks for COPY data and then says nothing, one whose error is 50 MB, one
// that ignores FETCH's row count. None of them may hold other calls, fill
// the reply or make the program read without end.
'use strict';
const net = require('net');
const { spawn } = require('child_process');
const { fail, same, files } = require('./fixture.cjs');

const bin = process.argv[2];

// ---- the server ----

function message(type, body) {
  const head = Buffer.alloc(5);
  head.write(type, 0, 'latin1');
  head.writeInt32BE(body.length + 4, 1);
  return Buffer.concat([head, body]);
}
const cstr = (s) => Buffer.concat([Buffer.from(s, 'utf8'), Buffer.from([0])]);
const int32 = (n) => { const b = Buffer.alloc(4); b.writeInt32BE(n); return b; };
const int16 = (n) => { const b = Buffer.alloc(2); b.writeInt16BE(n); return b; };
const ready = (status) => message('Z', Buffer.from(status, 'latin1'));
const complete = (tag) => message('C', cstr(tag));
// One text column named "v".
const columns = message('T', Buffer.concat([int16(1), cstr('v'), int32(0), int16(0), int32(25), int16(-1), int32(-1), int16(0)]));
const row = (v) => message('D', Buffer.concat([int16(1), int32(Buffer.byteLength(v)), Buffer.from(v)]));
const error = (text) => message('E', Buffer.concat([cstr('SERROR'), cstr('VERROR'), cstr('CXX000'), cstr('M' + text), Buffer.from([0])]));

// Each connection: the start-up, then simple and extended queries answered
// by their first word; the marked queries misbehave.
function fake(events) {
  const server = net.createServer((sock) => {
    let buf = Buffer.alloc(0), started = false, txn = 'I', endless = false, dead = false;
    sock.on('error', () => {});
    sock.on('close', () => { dead = true; });
    const send = (...parts) => { if (!dead) sock.write(Buffer.concat(parts)); };
    // Rows without end, as fast as the client reads them, until it hangs up.
    const stream = () => {
      const batch = Buffer.concat(Array.from({ length: 256 }, () => row('x'.repeat(64))));
      const more = () => { while (!dead && sock.write(batch)); if (!dead) sock.once('drain', more); };
      more();
    };
    const answer = (sql) => {
      const word = sql.trim().split(/\s+/)[0].toUpperCase();
      if (sql.includes('copy_in_then_silence')) {
        events.emit('silent');
        return send(message('G', Buffer.concat([Buffer.from([0]), int16(1), int16(0)])));
      }
      if (sql.includes('huge_error')) return send(error('e'.repeat(50 * 1024 * 1024)), ready(txn));
      if (sql.includes('endless_rows')) endless = true;
      const parts = [];
      for (const piece of sql.split(';').map((p) => p.trim()).filter((p) => p)) {
        const w = piece.split(/\s+/)[0].toUpperCase();
        if (w === 'BEGIN') { txn = 'T'; parts.push(complete('BEGIN')); }
        else if (w === 'ROLLBACK' || w === 'COMMIT') { txn = 'I'; parts.push(complete(w)); }
        else if (w === 'DECLARE') parts.push(complete('DECLARE CURSOR'));
        else if (w === 'CLOSE') parts.push(complete('CLOSE CURSOR'));
        else if (w === 'FETCH' && endless) { send(...parts, columns); return stream(); }
        else parts.push(columns, row('1'), complete(w === 'FETCH' ? 'FETCH 1' : 'SELECT 1'));
      }
      void word;
      send(...parts, ready(txn));
    };
    sock.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      while (true) {
        if (!started) {
          if (buf.length < 8) return;
          const len = buf.readInt32BE(0), code = buf.readInt32BE(4);
          if (buf.length < len) return;
          buf = buf.subarray(len);
          if (code === 80877103 || code === 80877104) { sock.write('N'); continue; }
          if (code === 80877102) { events.emit('cancel'); sock.end(); return; }
          started = true;
          events.emit('connection');
          send(message('R', int32(0)),
            ...[['server_version', '15.0'], ['server_encoding', 'UTF8'], ['client_encoding', 'UTF8'],
              ['standard_conforming_strings', 'on'], ['integer_datetimes', 'on'], ['DateStyle', 'ISO, MDY']]
              .map(([k, v]) => message('S', Buffer.concat([cstr(k), cstr(v)]))),
            message('K', Buffer.concat([int32(4242), int32(1)])), ready('I'));
          continue;
        }
        if (buf.length < 5) return;
        const type = String.fromCharCode(buf[0]), len = buf.readInt32BE(1);
        if (buf.length < len + 1) return;
        const body = buf.subarray(5, len + 1);
        buf = buf.subarray(len + 1);
        if (type === 'Q') answer(body.subarray(0, body.length - 1).toString());
        else if (type === 'S') send(message('1', Buffer.alloc(0)), message('2', Buffer.alloc(0)), columns, row('1'), complete('SELECT 1'), ready(txn));
        else if (type === 'X') { sock.end(); return; }
        // Parse, Bind, Describe, Execute wait for the Sync; COPY's end or
        // failure goes unanswered.
      }
    });
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

// ---- the client ----

(async () => {
  const { EventEmitter } = require('events');
  const events = new EventEmitter();
  let connections = 0;
  events.on('connection', () => ++connections);
  const server = await fake(events);
  const f = await files();
  f.write([{ id: 'c-fake', name: 'Fake', driver: 'Postgres', host: '127.0.0.1', port: server.address().port,
    database: 'fake', user: 'nobody', auth: 'NoPassword', ssl_mode: 'Disable', mcp_enabled: true }]);

  const p = spawn(bin, ['--mcp'], { env: f.env, stdio: ['pipe', 'pipe', 'inherit'] });
  const replies = new Map(), waiting = new Map();
  let out = '';
  p.stdout.on('data', (d) => {
    out += d;
    let nl;
    while ((nl = out.indexOf('\n')) >= 0) {
      const line = out.slice(0, nl);
      out = out.slice(nl + 1);
      const v = JSON.parse(line);
      replies.set(v.id, { v, bytes: line.length });
      if (waiting.has(v.id)) waiting.get(v.id)();
    }
  });
  const send = (m) => p.stdin.write(JSON.stringify({ jsonrpc: '2.0', ...m }) + '\n');
  const reply = (id) => new Promise((ok) => {
    if (replies.has(id)) return ok(replies.get(id));
    waiting.set(id, () => ok(replies.get(id)));
  });
  const query = (id, sql) => send({ id, method: 'tools/call', params: { name: 'run_query', arguments: { connection: 'Fake', sql } } });
  const once = (name) => new Promise((ok) => events.once(name, ok));

  // Asked for COPY data, the server falls silent: a call queued behind the
  // cancelled one still gets its answer, on a session of its own.
  const silent = once('silent');
  query('held', "SELECT 'copy_in_then_silence'");
  await silent;
  query('after', 'SELECT 2');
  send({ method: 'notifications/cancelled', params: { requestId: 'held', reason: 'test' } });
  const after = (await reply('after')).v;
  same(after.result.structuredContent.rows, [['1']], 'the call after the cancelled one: ' + JSON.stringify(after));
  if (connections < 2) fail('the call after the cancelled one reused its session');

  // The same when the silence comes inside a text of several statements.
  const silentAgain = once('silent');
  query('held2', "SELECT 1; SELECT 'copy_in_then_silence'");
  await silentAgain;
  query('after2', 'SELECT 2');
  send({ method: 'notifications/cancelled', params: { requestId: 'held2', reason: 'test' } });
  const after2 = (await reply('after2')).v;
  same(after2.result.structuredContent.rows, [['1']], 'the call after the cancelled script: ' + JSON.stringify(after2));
  if (connections < 3) fail('the call after the cancelled script reused its session');

  // A 50 MB error comes back cut.
  query('huge', "SELECT 'huge_error'");
  const huge = await reply('huge');
  same(huge.v.result.isError, true, 'the huge error is an error');
  const text = huge.v.result.content[0].text;
  if (huge.bytes > 20000 || !/\u2026 \(cut off: \d+ bytes in all\)$/.test(text))
    fail(`the huge error's reply is ${huge.bytes} bytes: ${text.slice(0, 200)} \u2026 ${text.slice(-100)}`);

  // Rows past what FETCH asked for are not read: the call ends, saying so.
  query('endless', "SELECT 'endless_rows'");
  const endless = (await reply('endless')).v;
  same(endless.result.isError, true, 'the endless fetch is an error');
  if (!/more rows than FETCH asked for/.test(endless.result.content[0].text))
    fail('the endless fetch: ' + endless.result.content[0].text);
  query('next', 'SELECT 3');
  same((await reply('next')).v.result.structuredContent.rows, [['1']], 'the call after the endless fetch');

  // The cancelled call was never answered.
  send({ id: 'last', method: 'ping' });
  await reply('last');
  same(replies.has('held'), false, 'a reply to the cancelled call');
  same(replies.has('held2'), false, 'a reply to the cancelled script');
  p.stdin.end();
  const code = await new Promise((ok) => p.on('close', ok));
  server.close();
  if (code !== 0) fail('exit code ' + code);
  console.log('quiet server: ok');
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
