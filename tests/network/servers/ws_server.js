// WebSocket server for the network tests and the benchmark, on 127.0.0.1 and a free port.
// Prints "PORT <n>" once listening, then one line per event the tests read:
//   "CLOSE <path> <code>" when a client's connection ends.
// Paths: /echo echoes every message as it came (text or binary); /info sends the offered
// protocols and the request path as JSON; /nul sends a text and a binary message holding a
// zero byte; /size?n=N sends a binary message of N bytes; /bye closes with 1000 right away;
// /flood?n=N&size=S sends N text messages of S bytes, "<index>:" then padding, as fast as the
// client takes them, and prints "FLOOD HELD <path>" once 1 MiB waits unsent in the server (the
// client stopped reading), "FLOOD DONE <path>" when all are handed to the socket.
// /stall reads nothing from the client (it prints "STALLED <path>") until the line "RESUME" comes
// on its standard input; then it takes everything and prints "RECEIVED <path> <count>" with the
// number of messages when the connection ends, "ERROR <path> <message>" on a fault of the
// client's bytes (a cut or broken record or frame; a reset is none).
// With the arguments "tls CERT KEY" it serves wss:// with that certificate, and prints
// "TLS CONNECTION" for every client that gets through the TLS handshake, "TLS ERROR <message>"
// for every client that breaks it off.
// Exits when its standard input closes (the test that started it has gone).
'use strict';
const fs = require('fs');
const https = require('https');
const { WebSocketServer } = require('ws');

let tlsServer = null;
const stalled = [];
if (process.argv[2] === 'tls') {
  tlsServer = https.createServer({ cert: fs.readFileSync(process.argv[3]), key: fs.readFileSync(process.argv[4]) });
  tlsServer.on('secureConnection', () => process.stdout.write('TLS CONNECTION\n'));
  tlsServer.on('tlsClientError', (err) => process.stdout.write(`TLS ERROR ${err.message}\n`));
}

const server = new WebSocketServer({
  ...(tlsServer ? { server: tlsServer } : { host: '127.0.0.1', port: 0 }),
  maxPayload: 64 << 20,
  handleProtocols: (protocols) => (protocols.size ? protocols.values().next().value : false),
});

server.on('connection', (ws, req) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  ws.on('close', (code) => process.stdout.write(`CLOSE ${url.pathname} ${code}\n`));
  switch (url.pathname) {
    case '/echo':
      ws.on('message', (data, isBinary) => ws.send(data, { binary: isBinary }));
      break;
    case '/info':
      ws.send(JSON.stringify({ protocols: req.headers['sec-websocket-protocol'] || '', path: req.url }));
      break;
    case '/nul':
      ws.send('ab\0cd');
      ws.send(Buffer.from([0x61, 0x00, 0x62]), { binary: true });
      break;
    case '/size':
      ws.send(Buffer.alloc(Number(url.searchParams.get('n')), 0x5a), { binary: true });
      break;
    case '/flood': {
      const n = Number(url.searchParams.get('n'));
      const size = Number(url.searchParams.get('size'));
      let next = 0;
      let held = false;
      const pump = () => {
        while (next < n && ws.readyState === ws.OPEN) {
          if (ws.bufferedAmount >= 1 << 20) {
            if (!held) process.stdout.write(`FLOOD HELD ${url.pathname}\n`);
            held = true;
            setTimeout(pump, 5);
            return;
          }
          const head = `${next++}:`;
          ws.send(head + 'f'.repeat(Math.max(0, size - head.length)));
        }
        if (next >= n) process.stdout.write(`FLOOD DONE ${url.pathname}\n`);
      };
      pump();
      break;
    }
    case '/stall': {
      let count = 0;
      ws.on('message', () => { count++; });
      // A reset is no fault of the bytes: the client may drop the connection once its close is out.
      const report = (err) => {
        if (err.code !== 'ECONNRESET') process.stdout.write(`ERROR ${url.pathname} ${err.message}\n`);
      };
      ws.on('error', report);
      ws._socket.on('error', report);
      ws.on('close', () => process.stdout.write(`RECEIVED ${url.pathname} ${count}\n`));
      ws._socket.pause();
      stalled.push(ws._socket);
      process.stdout.write(`STALLED ${url.pathname}\n`);
      break;
    }
    case '/bye':
      ws.close(1000, 'bye');
      break;
    default:
      ws.close(4004, 'no such path');
  }
});

if (tlsServer) {
  tlsServer.listen(0, '127.0.0.1', () => process.stdout.write(`PORT ${tlsServer.address().port}\n`));
} else {
  server.on('listening', () => process.stdout.write(`PORT ${server.address().port}\n`));
}
let input = '';
process.stdin.on('data', (chunk) => {
  input += chunk;
  let end;
  while ((end = input.indexOf('\n')) >= 0) {
    const line = input.slice(0, end);
    input = input.slice(end + 1);
    if (line === 'RESUME') stalled.splice(0).forEach((socket) => socket.resume());
  }
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
