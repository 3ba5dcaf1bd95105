// The protocol's conformance suite against `quilvane --mcp`, reached through
// the loopback HTTP bridge; failures beyond the committed list fail the test.
'use strict';
const { spawn } = require('child_process');
const path = require('path');
const { sdk, third, fail, files } = require('./fixture.cjs');
const { start } = require('../support/mcp_bridge.cjs');

const bin = process.argv[2];

(async () => {
  const f = await files();
  const bridge = await start(sdk, bin, f.env);
  const cli = path.join(third, 'mcp-conformance/node_modules/@modelcontextprotocol/conformance/dist/index.js');
  const out = path.join(f.dir, 'results');
  // The suite runs in a child process: the bridge must keep serving meanwhile.
  const p = spawn(process.execPath, [cli, 'server', '--url', bridge.url, '--expected-failures',
    path.join(__dirname, 'conformance_expected_failures.yml'), '-o', out], { stdio: 'inherit', cwd: f.dir });
  const code = await new Promise((ok) => p.on('close', ok));
  await bridge.close();
  if (code !== 0) fail('the conformance suite exited with ' + code);
  console.log('conformance: ok');
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
