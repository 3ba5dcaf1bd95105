// Formats the same 1 MB script as bench_sql_format and prints MB/s.
const fs = require('fs');
const path = require('path');
const { format } = require('sql-formatter');

const seed = fs.readFileSync(path.join(__dirname, 'seed.sql'), 'utf8');
let input = '';
while (input.length < 1024 * 1024) input += seed;
const mb = Buffer.byteLength(input, 'utf8') / (1024 * 1024);

const opts = { language: 'postgresql', keywordCase: 'upper', tabWidth: 4 };
format(input, opts); // warm-up
const runs = Number(process.env.RUNS || 3);
const start = process.hrtime.bigint();
for (let i = 0; i < runs; i++) format(input, opts);
const secs = Number(process.hrtime.bigint() - start) / 1e9 / runs;
console.log(`sql-formatter: ${(mb / secs).toFixed(2)} MB/s (${(secs * 1000).toFixed(0)} ms for ${mb.toFixed(2)} MB)`);
