// WebSocket server for the network tests and the benchmark, on 127.0.0.1 and a free port.
// Prints "PORT <n>" once listening, then one line per event the tests read:
//   "CLOSE <path> <code>" when a client's connection ends.
// Paths: /echo echoes every message as it came (text or binary); /info sends the offered
// protocols and the request path as JSON; /nul sends a text and a binary message holding a
// zero byte; /size?n=N sends a binary message of N bytes; /bye closes with 1000 right away.
// Exits when its standard input closes (the test that started it has gone).
'use strict';
const { WebSocketServer } = require('ws');

const server = new WebSocketServer({
  host: '127.0.0.1',
  port: 0,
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
    case '/bye':
      ws.close(1000, 'bye');
      break;
    default:
      ws.close(4004, 'no such path');
  }
});

server.on('listening', () => process.stdout.write(`PORT ${server.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
