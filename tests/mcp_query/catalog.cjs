// The catalog and compare tools through `quilvane --mcp`: answers compared with golden
// JSON as text, so the members' order counts; the default schema of each
// engine; objects found by their exact name, then ignoring ASCII case.
'use strict';
const fs = require('fs');
const path = require('path');
const { fail, same, setup, start } = require('./fixture.cjs');

const golden = JSON.parse(fs.readFileSync(path.join(__dirname, 'catalog_golden.json'), 'utf8'));

(async () => {
  const f = setup();
  const s = await start(f);
  const db = 'mcpq_catalog_' + process.pid;
  const empty = db + '_empty';
  // Golden texts name the database "DB".
  const named = (v) => JSON.parse(JSON.stringify(v).split(db).join('DB'));
  const check = async (what, tool, args) => {
    const got = named(await s.call(tool, args));
    if (!(what in golden)) fail(`no golden answer for ${what}; got\n${JSON.stringify(got)}`);
    same(got, golden[what], what);
  };

  await s.run('pg_w', `DROP DATABASE IF EXISTS ${db}`);
  await s.run('pg_w', `DROP DATABASE IF EXISTS ${empty}`);
  await s.run('pg_w', `CREATE DATABASE ${db}`);
  await s.run('pg_w', `CREATE DATABASE ${empty}`);
  await s.run('pg_w', `CREATE SCHEMA shop;
    CREATE TABLE shop.orders (
      id serial PRIMARY KEY,
      customer text NOT NULL DEFAULT 'guest',
      total numeric(10,2) CONSTRAINT total_positive CHECK (total >= 0),
      code text UNIQUE);
    COMMENT ON TABLE shop.orders IS 'Orders placed';
    COMMENT ON COLUMN shop.orders.customer IS 'Who ordered';
    CREATE INDEX orders_customer ON shop.orders (customer);
    CREATE TABLE shop.lines (order_id int REFERENCES shop.orders (id), qty int);
    CREATE TABLE shop."Items" (a int);
    CREATE TABLE shop.items (b int);
    CREATE TABLE shop."odd.name" (c int);
    CREATE SEQUENCE shop.counter;
    CREATE VIEW shop.big AS SELECT id, total FROM shop.orders WHERE total > 100;
    CREATE TABLE public.plain (x int);
    CREATE SCHEMA other;
    CREATE TABLE other.orders (id bigint PRIMARY KEY, customer varchar(40), placed date)`, { database: db });
  await s.run('pg_w', 'DROP SCHEMA public', { database: empty });
  await s.run('lite_w', 'CREATE TABLE t (id integer PRIMARY KEY, name text NOT NULL)');
  await s.run('duck_w', 'CREATE TABLE t (id INTEGER PRIMARY KEY)');

  const on = { connection: 'pg_r', database: db };
  await check('list_schemas pg', 'list_schemas', on);
  await check('list_schemas mariadb', 'list_schemas', { connection: 'my_r' });
  await check('list_databases sqlite', 'list_databases', { connection: 'lite_w' });
  const dbs = await s.call('list_databases', on);
  if (!dbs.databases || !dbs.databases.includes(db)) fail('list_databases pg: ' + JSON.stringify(dbs));
  await check('list_objects shop', 'list_objects', { ...on, schema: 'shop' });

  // Without "schema": each engine's default.
  const defaults = [
    [on, 'public'],
    [{ connection: 'my_r' }, f.my.database],
    [{ connection: 'lite_w' }, 'main'],
    [{ connection: 'duck_w' }, 'main'],
  ];
  for (const [args, schema] of defaults) {
    const r = await s.call('list_objects', args);
    same([r.error, r.schema], [undefined, schema], 'default schema of ' + args.connection);
  }
  same(await s.call('list_objects', { connection: 'pg_r', database: empty }),
    { error: 'the database has no schemas; pass schema' }, 'no schemas');
  same(await s.call('describe_table', { connection: 'pg_r', database: empty, table: 't' }),
    { error: 'the database has no schemas; pass schema' }, 'no schemas to look in');
  await s.run('pg_w', 'CREATE SCHEMA zeta; CREATE SCHEMA beta', { database: empty });
  const listedFirst = (await s.call('list_schemas', { connection: 'pg_r', database: empty })).schemas[0];
  same([listedFirst === 'zeta' || listedFirst === 'beta', (await s.call('list_objects', { connection: 'pg_r', database: empty })).schema],
    [true, listedFirst], 'the first schema listed');

  await check('describe orders', 'describe_table', { ...on, table: 'shop.orders' });
  await check('describe lines', 'describe_table', { ...on, schema: 'shop', table: 'lines' });
  await check('describe sqlite', 'describe_table', { connection: 'lite_w', table: 't' });
  await check('get_ddl view', 'get_ddl', { ...on, name: 'shop.big' });

  // Finding an object: the exact name first, then ignoring ASCII case.
  const listed = (await s.call('list_objects', { ...on, schema: 'shop' })).objects.tables.map((t) => t.name);
  const firstOfTwo = listed.find((n) => n.toLowerCase() === 'items');
  const found = [
    [{ table: 'shop.Items' }, 'Items'],
    [{ table: 'shop.items' }, 'items'],
    [{ table: 'shop.ITEMS' }, firstOfTwo],
    [{ table: 'Shop.Orders' }, "Shop.Orders wasn't found in DB"],
    [{ schema: 'shop', table: 'ORDERS' }, 'orders'],
    [{ schema: 'shop', table: 'odd.name' }, 'odd.name'],
    [{ table: 'shop.odd.name' }, 'odd.name'],
    [{ table: 'nope' }, "public.nope wasn't found in DB"],
    [{ table: 'shop.counter' }, 'counter is not a table or view'],
    [{ table: '  ' }, 'table is required'],
    // Of another type than its schema's: the client's mistake, -32602.
    [{ table: 7 }, 'MCP error -32602: invalid params: table must be a string, not 7'],
  ];
  for (const [args, want] of found) {
    const r = named(await s.call('describe_table', { ...on, ...args }).catch((e) => ({ error: e.message })));
    same(r.error || r.name, want, 'describe_table ' + JSON.stringify(args));
  }
  const ddl = await s.call('get_ddl', { ...on, name: 'shop.counter' });
  if (typeof ddl.ddl !== 'string' || !ddl.ddl.includes('counter')) fail('get_ddl of a sequence: ' + JSON.stringify(ddl));
  same(await s.call('get_ddl', { ...on }), { error: 'name is required' }, 'get_ddl without name');

  // compare_tables: against a table of another schema and of another
  // database, and a table with itself.
  await s.run('pg_w', 'CREATE TABLE zeta.orders (id int PRIMARY KEY, customer text NOT NULL, total numeric(10,2))',
    { database: empty });
  await check('compare schemas', 'compare_tables', { ...on, table: 'shop.orders', other_table: 'orders', other_schema: 'other' });
  await check('compare databases', 'compare_tables',
    { ...on, table: 'shop.orders', other_database: empty, other_table: 'zeta.orders' });
  await check('compare sqlite itself', 'compare_tables', { connection: 'lite_w', table: 't', other_table: 'T' });
  const compared = [
    [{ schema: 'shop', table: 'orders', other_table: 'plain' }, 'public.plain'],
    [{ schema: 'shop', table: 'orders', other_table: 'shop.lines' }, 'shop.lines'],
    [{ table: 'shop.orders' }, 'other_table is required'],
    [{ table: 'shop.orders', other_table: 'orders' }, "public.orders wasn't found in DB"],
    [{ other_table: 'plain' }, 'table is required'],
  ];
  for (const [args, want] of compared) {
    const r = named(await s.call('compare_tables', { ...on, ...args }));
    same(r.error || r.right, want, 'compare_tables ' + JSON.stringify(args));
  }

  await s.client.close();
  // The databases are dropped by a server of their own once the first has
  // let its sessions go.
  const t = await start(f);
  await t.run('pg_w', `DROP DATABASE IF EXISTS ${db} WITH (FORCE)`);
  await t.run('pg_w', `DROP DATABASE IF EXISTS ${empty} WITH (FORCE)`);
  await t.client.close();
  console.log('catalog: ok');
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
