// A loopback bridge for tests: serves the protocol's streamable HTTP
// transport on 127.0.0.1 and hands every session's messages, unchanged, to
// its own `quilvane --mcp` over standard input and output. Built from the
// protocol's SDK, so the program itself needs no HTTP side.
//
//   const { start } = require('.../mcp_bridge.cjs');
//   const bridge = await start(sdkRequire, bin, env);  // bridge.url, bridge.close()
//   node mcp_bridge.cjs BIN   (prints the URL, serves until killed)
'use strict';
const http = require('http');
const { randomUUID } = require('crypto');

async function start(sdk, bin, env) {
  const { StreamableHTTPServerTransport } = sdk('@modelcontextprotocol/sdk/server/streamableHttp.js');
  const { StdioClientTransport } = sdk('@modelcontextprotocol/sdk/client/stdio.js');
  const sessions = new Map();  // session id -> { web, pipe }
  let port = 0;

  async function open(req, res, body) {
    const hosts = [`127.0.0.1:${port}`, `localhost:${port}`];
    const web = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      enableDnsRebindingProtection: true,
      allowedHosts: hosts,
      onsessioninitialized: (id) => sessions.set(id, { web, pipe }),
    });
    const pipe = new StdioClientTransport({ command: bin, args: ['--mcp'], env, stderr: 'inherit' });
    web.onmessage = (m) => pipe.send(m).catch(() => {});
    pipe.onmessage = (m) => web.send(m).catch(() => {});
    web.onclose = () => {
      if (web.sessionId) sessions.delete(web.sessionId);
      pipe.close().catch(() => {});
    };
    await pipe.start();
    await web.handleRequest(req, res, body);
    // Refused (a foreign host, a bad first message): no session, no program.
    if (!web.sessionId) await pipe.close();
  }

  const server = http.createServer(async (req, res) => {
    try {
      let body;
      if (req.method === 'POST') {
        const chunks = [];
        for await (const c of req) chunks.push(c);
        try { body = JSON.parse(Buffer.concat(chunks).toString('utf8')); } catch { body = undefined; }
      }
      const id = req.headers['mcp-session-id'];
      const known = id && sessions.get(id);
      const first = Array.isArray(body) ? body.some((m) => m && m.method === 'initialize') : body && body.method === 'initialize';
      if (known) await known.web.handleRequest(req, res, body);
      else if (!id && req.method === 'POST' && first) await open(req, res, body);
      else {
        res.writeHead(id ? 404 : 400, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ jsonrpc: '2.0', error: { code: -32000, message: id ? 'Session not found' : 'Bad Request: No valid session ID provided' }, id: null }));
      }
    } catch (e) {
      if (!res.headersSent) res.writeHead(500);
      res.end();
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  port = server.address().port;
  return {
    url: `http://127.0.0.1:${port}/mcp`,
    async close() {
      for (const { web } of sessions.values()) await web.close().catch(() => {});
      await new Promise((ok) => server.close(ok));
    },
  };
}

module.exports = { start };

if (require.main === module) {
  const path = require('path');
  const { createRequire } = require('module');
  const third = path.join(process.env.QUILVANE_SOURCE_DIR || path.join(__dirname, '../..'), 'third_party');
  start(createRequire(path.join(third, 'mcp-sdk', 'package.json')), process.argv[2], process.env)
    .then((b) => console.log(b.url));
}
