// Socket.IO server for the network tests, on 127.0.0.1 and a free port (WebSocket transport).
// Arguments: pingInterval and pingTimeout in milliseconds. Prints "PORT <n>" once listening,
// then one line per event the tests read: "CONNECT <nsp>", "EVENT <name> <JSON of the
// arguments>", "DISCONNECT <reason>".
// Every namespace answers: "echo" → "echo" with the same arguments; "message" (send) → a
// message back; "shape" → "shape" with an object, a number and no argument at all in turn;
// "many" → "many" with three arguments; "bye" → the server disconnects the client; "flood" with
// a count N → N "flood" events with the numbers 0 to N-1, then it prints "FLOOD DONE".
// Exits when its standard input closes.
'use strict';
const http = require('http');
const { Server } = require('socket.io');

const pingInterval = Number(process.argv[2] || 25000);
const pingTimeout = Number(process.argv[3] || 20000);
const httpServer = http.createServer();
const io = new Server(httpServer, { transports: ['websocket'], pingInterval, pingTimeout });

function attach(nsp) {
  nsp.on('connection', (socket) => {
    process.stdout.write(`CONNECT ${nsp.name}\n`);
    socket.onAny((name, ...args) => {
      process.stdout.write(`EVENT ${name} ${JSON.stringify(args)}\n`);
      switch (name) {
        case 'echo': socket.emit('echo', ...args); break;
        case 'shape':
          socket.emit('object', { a: 1, b: [2, 'three'] });
          socket.emit('number', 42);
          socket.emit('nothing');
          break;
        case 'many': socket.emit('many', 'x', 2, { y: true }); break;
        case 'bye': socket.disconnect(true); break;
        case 'flood': {
          const n = Number(args[0]);
          for (let i = 0; i < n; ++i) socket.emit('flood', i);
          process.stdout.write('FLOOD DONE\n');
          break;
        }
        default: break;
      }
    });
    socket.on('message', (text) => socket.send(`got ${text}`));
    socket.on('disconnect', (reason) => process.stdout.write(`DISCONNECT ${reason}\n`));
  });
}
attach(io.of('/'));
attach(io.of('/room'));

httpServer.listen(0, '127.0.0.1', () => process.stdout.write(`PORT ${httpServer.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
