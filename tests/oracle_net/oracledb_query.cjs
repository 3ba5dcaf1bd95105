// Runs statements with the oracledb package's thin mode (a black-box peer)
// and prints one JSON line per statement: {"columns": [...], "rows": [[...]]}
// or {"error": "..."}. Cells are text as the driver gives them, before the
// test's normalisation: null, numbers and strings as they are, Buffers as
// upper-case hex, Dates as UTC fields (the process runs with TZ=UTC).
//   node oracledb_query.cjs HOST PORT PASSWORD < statements.json
const oracledb = require(process.env.ORACLEDB_MODULE);
const [host, port, password] = process.argv.slice(2);
const pad = (n, w = 2) => String(n).padStart(w, '0');
const cell = (v) => {
  if (v === null || v === undefined) return null;
  if (Buffer.isBuffer(v)) return v.toString('hex').toUpperCase();
  if (v instanceof Date) {
    return `${pad(v.getUTCFullYear(), 4)}-${pad(v.getUTCMonth() + 1)}-${pad(v.getUTCDate())} ` +
           `${pad(v.getUTCHours())}:${pad(v.getUTCMinutes())}:${pad(v.getUTCSeconds())}.${pad(v.getUTCMilliseconds(), 3)}`;
  }
  if (typeof v === 'number') return Number.isNaN(v) ? 'NaN' : String(v);
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
};
(async () => {
  const statements = JSON.parse(require('fs').readFileSync(0, 'utf8'));
  let c;
  try {
    c = await oracledb.getConnection({ user: 'scott', password, connectString: `${host}:${port}/FREEPDB1`, connectTimeout: 5 });
  } catch (e) {
    console.log(JSON.stringify({ error: String(e.message).split('\n')[0] }));
    process.exit(3);
  }
  for (const sql of statements) {
    try {
      const r = await c.execute(sql, [], { fetchTypeHandler: (m) =>
        (m.dbType === oracledb.DB_TYPE_NUMBER ? { type: oracledb.STRING } :
         m.dbType === oracledb.DB_TYPE_CLOB || m.dbType === oracledb.DB_TYPE_NCLOB ? { type: oracledb.STRING } :
         m.dbType === oracledb.DB_TYPE_BLOB ? { type: oracledb.BUFFER } : undefined),
        maxRows: 0, fetchArraySize: 100 });
      const out = { columns: (r.metaData || []).map((m) => m.name), rows: (r.rows || []).map((row) => row.map(cell)) };
      if (r.rowsAffected !== undefined) out.affected = r.rowsAffected;
      console.log(JSON.stringify(out));
    } catch (e) {
      console.log(JSON.stringify({ error: String(e.message).split('\n')[0], offset: e.offset }));
    }
  }
  await c.close();
})();
