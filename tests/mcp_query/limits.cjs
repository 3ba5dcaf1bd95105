// What "run_query" answers: the row limit from "max_rows" and the
// connection's cap, "truncated", and the 300,000-byte text budget counted
// over column names and cells.
'use strict';
const { fail, same, setup, start } = require('./fixture.cjs');

(async () => {
  const f = setup();
  const s = await start(f);
  const series = (n) => `SELECT g FROM generate_series(1, ${n}) g`;

  // connection, rows in the result, max_rows (undefined: not given), rows answered, truncated
  const limits = [
    ['pg_r', 6000, undefined, 200, true],
    ['pg_r', 6000, 1, 1, true],
    ['pg_r', 6000, 5000, 5000, true],
    ['pg_r', 6000, 7.0, 7, true],
    ['pg_r', 3, 3, 3, false],
    ['pg_r', 3, 4, 3, false],
    ['pg_cap', 6000, 20, 10, true],
    ['pg_cap', 6000, undefined, 10, true],
    ['lite_w', 300, undefined, 200, true],
  ];
  for (const [connection, n, max_rows, rows, truncated] of limits) {
    const sql = connection === 'lite_w'
      ? `WITH RECURSIVE c(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM c WHERE g < ${n}) SELECT g FROM c` : series(n);
    const args = max_rows === undefined ? {} : { max_rows };
    const r = await s.run(connection, sql, args);
    const what = `${connection} ${n} rows, max_rows ${JSON.stringify(max_rows)}`;
    same(Object.keys(r), ['messages', 'elapsed_ms', 'columns', 'rows', 'row_count', 'truncated'], what + ': members');
    same([r.row_count, r.rows.length, r.truncated], [rows, rows, truncated], what);
    same(r.rows[rows - 1], [String(rows)], what + ': last row');
  }

  // The fetch-limit line names the limit that stopped the fetch: the
  // call's max_rows, the default, or the connection's own cap.
  // connection, max_rows, the last message
  const stopped = [
    ['pg_r', 3, "Fetch stopped after 3 rows (the call's max_rows)"],
    ['pg_r', undefined, 'Fetch stopped after 200 rows (the default without max_rows, which takes up to 5000)'],
    ['pg_cap', 20, 'Fetch stopped after 10 rows (raise the limit in connection settings)'],
    ['lite_w', 3, "Fetch stopped after 3 rows (the call's max_rows)"],
  ];
  for (const [connection, max_rows, line] of stopped) {
    const sql = connection === 'lite_w'
      ? 'WITH RECURSIVE c(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM c WHERE g < 300) SELECT g FROM c'
      // Streamed rather than read through a cursor: the engine's other way.
      : series(6000) + (max_rows === 3 ? '; SELECT 1 AS one; ' + series(6000) : '');
    const r = await s.run(connection, sql, max_rows === undefined ? {} : { max_rows });
    same(r.messages[r.messages.length - 1], line, `${connection} max_rows ${max_rows}: ${JSON.stringify(r.messages)}`);
  }

  // Rows past the limit inside the read-only transaction the call rolls
  // back are stopped, not read: this script streams for days. The timeout
  // is only a safety net.
  const endless = await s.call('run_query', { connection: 'pg_r', max_rows: 3,
    sql: 'SELECT 1 AS one; SELECT generate_series(1, 100000000000) AS g' }, { timeout: 300000 });
  if (endless.error) fail('the endless script: ' + endless.error);
  same([endless.columns, endless.rows, endless.truncated], [['g'], [['1'], ['2'], ['3']], true], 'the endless script');
  same(endless.messages.slice(0, 2), ['1 row(s) fetched', "Fetch stopped after 3 rows (the call's max_rows)"],
    'the endless script: ' + JSON.stringify(endless.messages));
  if (!/cancelled after the fetch limit/.test(endless.messages[2] || ''))
    fail('the endless script: ' + JSON.stringify(endless.messages));
  same((await s.run('pg_r', 'SELECT 8 AS eight')).rows, [['8']], 'the call after the endless script');

  // MariaDB: a statement's own LIMIT passes the session's cap, so past the
  // call's rows the server is told to stop, not read to the end; the
  // session goes on with its cap as it was.
  for (const sql of ['SELECT seq FROM seq_1_to_100000000000 LIMIT 100000000000',
    'SELECT 1 AS one; SELECT seq FROM seq_1_to_100000000000 LIMIT 100000000000; SELECT 2 AS two']) {
    const r = await s.call('run_query', { connection: 'my_r', max_rows: 3, sql }, { timeout: 300000 });
    if (r.error) fail(`my_r ${sql}: ${r.error}`);
    same([r.columns, r.rows, r.truncated], [['seq'], [['1'], ['2'], ['3']], true], 'my_r ' + sql);
    const fetch = "Fetch stopped after 3 rows (the call's max_rows)";
    same(r.messages, [...(sql.startsWith('SELECT 1') ? ['Statement 1: 1 row', 'Statement 2: ' + fetch] : [fetch]),
      "The script was cancelled after the fetch limit was reached; statements after that point didn't run"],
    'my_r ' + sql + ': messages');
    const after = await s.run('my_r', 'SELECT seq FROM seq_1_to_10', { max_rows: 5000 });
    same([after.rows.length, after.truncated], [10, false], 'the call after ' + sql);
  }

  // Server notices and warnings come after the status lines.
  const warned = await s.run('pg_w', "DO $$BEGIN RAISE WARNING 'careful'; RAISE NOTICE 'noted'; END$$; SELECT 1 AS one");
  same([warned.messages, warned.rows], [['0 row(s) affected', '1 row(s) fetched', 'WARNING: careful', 'NOTICE: noted'],
    [['1']]], 'notices in the messages');

  // A row count outside 1 to 5000 is the client's mistake: an invalid
  // params error naming the range, and nothing runs.
  for (const max_rows of [0, -5, 5001, 10000, 2.5, '20', true, 'abc']) {
    let code, message;
    try {
      await s.client.callTool({ name: 'run_query', arguments: { connection: 'pg_r', sql: series(10), max_rows } });
    } catch (e) {
      ({ code, message } = e);
    }
    same(code, -32602, `max_rows ${max_rows}: code`);
    if (!String(message).includes(`max_rows must be a whole number from 1 to 5000, not ${JSON.stringify(max_rows)}`))
      fail(`max_rows ${max_rows}: ${message}`);
  }

  // The budget: the column name "a" counts 1 + 4 bytes, each cell its
  // length + 4 (a NULL 5); a row that brings the total above 300,000 and
  // every row after it are left out.
  const wide = (n) => `SELECT repeat('x', ${n}) AS a`;
  // sql, rows answered, truncated, rows the engine gave
  const budget = [
    [wide(299991), 1, false, 1],
    [wide(299992), 0, true, 1],
    // 5 + 299 rows of 996 + 4 bytes is 299,005; the 300th row goes over.
    [`SELECT repeat('x', 996) AS a FROM generate_series(1, 400)`, 299, true, 400],
    // A NULL counts 5: 5 + 299,986 + 4 + 5 = 300,000 exactly.
    [`SELECT v AS a FROM (VALUES (repeat('x', 299986)), (NULL)) t(v)`, 2, false, 2],
    [`SELECT v AS a FROM (VALUES (repeat('x', 299987)), (NULL)) t(v)`, 1, true, 2],
  ];
  for (const [sql, rows, truncated, fetched] of budget) {
    const r = await s.run('pg_r', sql, { max_rows: 5000 });
    same([r.row_count, r.rows.length, r.truncated], [rows, rows, truncated], sql);
    // Rows the engine gave but the reply leaves out are said to be cut.
    const cut = rows < fetched
      ? [`${fetched - rows} of ${fetched} row(s) cut off: the reply holds at most 300000 bytes of rows`] : [];
    same(r.messages.slice(-1 - cut.length), [`${fetched} row(s) fetched`, ...cut], sql + ': messages');
  }
  const nulls = await s.run('pg_r', 'SELECT NULL AS a, 1 AS b', {});
  same([nulls.columns, nulls.rows], [['a', 'b'], [[null, '1']]], 'a NULL cell');
  if (!Number.isInteger(nulls.elapsed_ms) || nulls.elapsed_ms < 0) fail('elapsed_ms: ' + nulls.elapsed_ms);

  const texts = [
    [{ connection: 'pg_r' }, 'sql is required'],
    [{ connection: 'pg_r', sql: '   ' }, 'sql is required'],
    // Of another type than its schema's: the client's mistake, -32602.
    [{ connection: 'pg_r', sql: 42 }, 'MCP error -32602: invalid params: sql must be a string, not 42'],
  ];
  for (const [args, text] of texts)
    same(await s.call('run_query', args).catch((e) => ({ error: e.message })), { error: text }, JSON.stringify(args));
  const failed = await s.call('run_query', { connection: 'pg_r', sql: 'SELECT * FROM mcpq_no_such_table' });
  if (!/mcpq_no_such_table/.test(failed.error || '')) fail('a failing query: ' + JSON.stringify(failed));

  await s.client.close();
  console.log('limits: ok');
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
