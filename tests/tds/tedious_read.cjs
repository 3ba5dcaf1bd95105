// Reads the fake SQL Server with the tedious package and prints what it got,
// one JSON line per event, each cell tagged by the JavaScript value tedious
// gave: "s:" text, "n:" number, "t:" boolean, "d:" date as ISO with seven
// fraction digits (tedious keeps those beyond the millisecond apart), "x:"
// bytes as hex, null for NULL.
//   node tedious_read.cjs PORT PASSWORD off|require SQL...
// A SQL text starting with "waitfor" is cancelled after 200 ms; one starting
// with "rpc:" goes as an sp_executesql call (execSql), the others as SQL
// batches.
const { Connection, Request } = require(process.env.TEDIOUS_MODULE);

const [port, password, encrypt, ...batches] = process.argv.slice(2);
const say = (o) => process.stdout.write(JSON.stringify(o) + "\n");

function cell(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === "string") return "s:" + v;
  if (typeof v === "number" || typeof v === "bigint") return "n:" + String(v);
  if (typeof v === "boolean") return "t:" + v;
  if (Buffer.isBuffer(v)) return "x:" + v.toString("hex");
  if (v instanceof Date) {
    const extra = Math.round((v.nanosecondsDelta || 0) * 1e7);
    return "d:" + v.toISOString().slice(0, -1) + String(extra).padStart(4, "0");
  }
  return "s:" + String(v);
}

const connection = new Connection({
  server: "127.0.0.1",
  authentication: { type: "default", options: { userName: "sa", password } },
  options: {
    port: Number(port),
    encrypt: encrypt === "require",
    trustServerCertificate: true,
    tdsVersion: "7_4",
    connectTimeout: 15000,
    requestTimeout: 0,
  },
});

function run(i) {
  if (i === batches.length) return connection.close();
  const rpc = batches[i].startsWith("rpc:");
  const sql = rpc ? batches[i].slice(4) : batches[i];
  const request = new Request(sql, (err) => {
    if (err && err.code === "ECANCEL") say({ cancelled: true });
    else if (err) say({ error: { number: err.number, line: err.lineNumber, message: err.message } });
    run(i + 1);
  });
  request.on("columnMetadata", (cols) =>
    say({ columns: cols.map((c) => ({ name: c.colName, type: c.type.name, scale: c.scale })) }));
  request.on("row", (cols) => say({ row: cols.map((c) => cell(c.value)) }));
  request.on("doneInProc", (n) => say({ done: n }));
  request.on("done", (n) => say({ done: n }));
  if (rpc) connection.execSql(request);
  else connection.execSqlBatch(request);
  if (sql.startsWith("waitfor")) setTimeout(() => connection.cancel(), 200);
}

connection.on("connect", (err) => {
  if (err) {
    say({ login_error: err.message });
    process.exit(0);
  }
  say({ login: "ok" });
  run(0);
});
connection.on("error", (err) => say({ connection_error: err.message }));
connection.connect();
