// A small WebSocket client on a raw socket, for the console's API test: it
// can stop reading on purpose, which a browser's WebSocket cannot.
'use strict';
const net = require('net');
const crypto = require('crypto');

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

class WsClient {
  // Resolves once the handshake's answer has come: {status, client}.
  static open(port, host, pathname, headers = {}) {
    return new Promise((resolve, reject) => {
      const socket = net.connect(port, '127.0.0.1');
      const key = crypto.randomBytes(16).toString('base64');
      const lines = [`GET ${pathname} HTTP/1.1`, `Host: ${host}`, 'Upgrade: websocket', 'Connection: Upgrade',
        `Sec-WebSocket-Key: ${key}`, 'Sec-WebSocket-Version: 13'];
      for (const [k, v] of Object.entries(headers)) lines.push(`${k}: ${v}`);
      socket.write(lines.join('\r\n') + '\r\n\r\n');
      let buf = Buffer.alloc(0);
      const onData = (d) => {
        buf = Buffer.concat([buf, d]);
        const end = buf.indexOf('\r\n\r\n');
        if (end < 0) return;
        socket.off('data', onData);
        const status = Number(/^HTTP\/1\.1 (\d+)/.exec(buf.toString('latin1'))[1]);
        // Only an upgraded connection carries frames; a refusal carries its text.
        const client = new WsClient(socket, buf.subarray(end + 4), status === 101);
        resolve({ status, client });
      };
      socket.on('data', onData);
      socket.on('error', reject);
    });
  }

  constructor(socket, rest, upgraded = true) {
    this.socket = socket;
    this.upgraded = upgraded;
    this.buf = rest;
    this.messages = [];  // text messages, parsed
    this.badText = 0;    // text messages that were not UTF-8 or not JSON
    this.closeCode = undefined;
    this.ended = false;
    this.chunks = [];
    this.pending = 0;  // bytes in chunks
    this.need = 2;     // bytes the next frame needs before parsing is worth it
    socket.on('data', (d) => {
      this.chunks.push(d);
      this.pending += d.length;
      if (!this.upgraded || this.buf.length + this.pending < this.need) return;
      this.buf = Buffer.concat([this.buf, ...this.chunks]);
      this.chunks = [];
      this.pending = 0;
      this.parse();
    });
    socket.on('close', () => { this.ended = true; });
    socket.on('error', () => { this.ended = true; });
    if (upgraded) this.parse();
  }

  parse() {
    for (;;) {
      this.need = 2;
      if (this.buf.length < 2) return;
      const op = this.buf[0] & 0x0f;
      let len = this.buf[1] & 0x7f;
      let at = 2;
      if (len === 126) { this.need = 4; if (this.buf.length < 4) return; len = this.buf.readUInt16BE(2); at = 4; }
      else if (len === 127) { this.need = 10; if (this.buf.length < 10) return; len = Number(this.buf.readBigUInt64BE(2)); at = 10; }
      this.need = at + len;
      if (this.buf.length < at + len) return;
      const payload = this.buf.subarray(at, at + len);
      this.buf = this.buf.subarray(at + len);
      if (op === 1) {
        try { this.messages.push(JSON.parse(strictUtf8.decode(payload))); } catch (e) { this.badText++; }
      }
      else if (op === 8) {
        this.closeCode = payload.length >= 2 ? payload.readUInt16BE(0) : 1005;
        this.closeReason = payload.subarray(2).toString('utf8');
      }
      else if (op === 9) this.frame(10, payload);  // a ping gets its pong
    }
  }

  // A masked frame, as a client must send.
  frame(op, payload) {
    const mask = crypto.randomBytes(4);
    const head = payload.length < 126 ? Buffer.from([0x80 | op, 0x80 | payload.length])
      : Buffer.from([0x80 | op, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
    const body = Buffer.from(payload.map((b, i) => b ^ mask[i % 4]));
    this.socket.write(Buffer.concat([head, mask, body]));
  }

  send(object) { this.frame(1, Buffer.from(JSON.stringify(object))); }
  ack(n) { this.send({ type: 'ack', n }); }
  // Stops taking bytes off the socket: the kernel's buffers fill and stay full.
  stall() { this.socket.pause(); }
  resume() { this.socket.resume(); }
  close() { this.socket.destroy(); }
}

module.exports = { WsClient };
