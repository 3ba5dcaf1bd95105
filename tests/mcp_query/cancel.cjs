// Cancelling "run_query": the client's cancellation stops the statement on
// the server, no reply is written for it, the call ends at once and the
// next call on that database starts on a session of its own, and a call
// queued behind it that the client cancels ends at once instead of running
// later.
'use strict';
const { fail, same, setup, start, scalar } = require('./fixture.cjs');

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

(async () => {
  const f = setup();
  const s = await start(f);
  const seen = [];
  const deliver = s.transport.onmessage;
  s.transport.onmessage = (m) => { seen.push(m); deliver(m); };
  const sent = [];
  const send = s.transport.send.bind(s.transport);
  s.transport.send = (m, options) => { sent.push(m); return send(m, options); };
  const sleeping = 'SELECT pg_sleep(300)';
  // The pooled session's backend, watched from a connection that has a
  // lock of its own.
  const pid = await scalar(s, 'pg_r', 'SELECT pg_backend_pid()');
  const running = () => scalar(s, 'pg_w', `SELECT count(*) FROM pg_stat_activity WHERE pid = ${pid} AND state = 'active'`);
  const first = new AbortController(), queued = new AbortController();
  const answer = (p) => p.then(() => 'answered', (e) => (first.signal.aborted || queued.signal.aborted ? 'aborted' : String(e)));
  const a = answer(s.client.callTool({ name: 'run_query', arguments: { connection: 'pg_r', sql: sleeping } }, undefined,
    { signal: first.signal, timeout: 120000 }));
  let up = false;
  for (let i = 0; i < 2400 && !up; ++i) {
    up = (await running()) === '1';
    if (!up) await sleep(50);
  }
  if (!up) fail('the long statement never showed in pg_stat_activity');
  const b = answer(s.client.callTool({ name: 'run_query', arguments: { connection: 'pg_r', sql: sleeping } }, undefined,
    { signal: queued.signal, timeout: 120000 }));
  const c = s.call('run_query', { connection: 'pg_r', sql: 'SELECT 7 AS seven' }, { timeout: 120000 });
  await sleep(200);

  queued.abort();
  first.abort();
  const t0 = Date.now();
  same((await c).rows, [['7']], 'the call queued after both');
  const waited = Date.now() - t0;
  // The statement had five minutes to go and the cancelled call queued
  // before C never ran: C came well before either could have ended on its
  // own, even on a busy machine.
  if (waited > 60000) fail(`the next call waited ${waited} ms after the cancellation`);
  // The cancel was sent as the call ended; the server stops the statement
  // as it hears it.
  let still = await running();
  for (let i = 0; i < 3000 && still !== '0'; ++i) {
    await sleep(100);
    still = await running();
  }
  same(still, '0', 'the long statement has stopped');
  if ((await scalar(s, 'pg_r', 'SELECT pg_backend_pid()')) === pid) fail('the cancelled call\'s session was used again');
  same([await a, await b], ['aborted', 'aborted'], 'both cancelled on the client side');
  await s.client.ping();
  await sleep(300);
  const cancelled = sent.filter((m) => m.params && m.params.arguments && m.params.arguments.sql === sleeping)
    .map((m) => m.id);
  same(cancelled.length, 2, 'the two long calls sent');
  const replies = seen.filter((m) => cancelled.includes(m.id));
  same(replies, [], 'replies to the cancelled calls');

  await s.client.close();
  console.log('cancel: ok');
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
