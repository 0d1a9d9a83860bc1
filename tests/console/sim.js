// Helpers of the console's tests: a simulator with --http in a private
// runtime directory, the sample applications, the command line, and waiting
// for a condition (never for a time).
'use strict';
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');

class Sim {
  constructor(build) {
    this.build = build;
    this.bin = path.join(build, 'tools/thing-sim/orvane-thing-sim');
    this.work = fs.mkdtempSync(path.join(os.tmpdir(), 'console-test-'));
    this.env = { ...process.env, RPC_PORT_RUNTIME_DIR: path.join(this.work, 'run'),
      PACKAGE_INFO_DIR: path.join(this.work, 'packages') };
    delete this.env.RPC_PORT_DEBUG;
    this.children = [];
  }

  // serve --http on a free loopback port (or at); resolves once the ready line names the console.
  start(extra = [], at = '127.0.0.1:0', env = {}) {
    this.url = undefined;
    const child = this.spawn(this.bin, ['serve', '--http', at, ...extra], 'sim', env);
    this.serve = child;
    return new Promise((resolve, reject) => {
      let text = '';
      child.stdout.on('data', (d) => {
        text += d;
        const m = /"console":"(http:\/\/[^"]+)"/.exec(text);
        if (m && !this.url) {
          this.url = m[1];
          const u = new URL(this.url);
          this.host = u.host;
          this.port = Number(u.port);
          this.token = u.searchParams.get('token');
          resolve(this);
        }
      });
      child.on('exit', (code) => reject(new Error('serve exited ' + code + ': ' + this.log('sim'))));
    });
  }

  spawn(file, args, name, env = {}) {
    const child = spawn(file, args, { env: { ...this.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    child.name = name;
    child.out = '';
    child.stdoutBytes = [];
    child.stdout.on('data', (d) => { child.out += d; child.stdoutBytes.push(d); });
    child.stderr.on('data', (d) => { child.out += d; });
    this.children.push(child);
    return child;
  }

  log(name) {
    const c = this.children.filter((x) => x.name === name).pop();
    return c ? c.out : '';
  }

  app(sample, args = []) {
    return this.spawn(path.join(this.build, 'examples', 'orvane-sample-' + sample), args, sample);
  }

  // The misbehaving application: every text it sends holds bytes that are not UTF-8.
  rawApp(args = []) {
    return this.spawn(path.join(this.build, 'tests', 'raw_text_client'), args.map(String), 'raw');
  }

  // The command line's standard output as bytes, to check them before any decoding.
  cliBytes(...args) {
    const r = spawnSync(this.bin, args, { env: this.env, maxBuffer: 256 * 1024 * 1024 });
    return { code: r.status, out: r.stdout, err: r.stderr.toString() };
  }

  // Resident memory of the simulator, in bytes.
  rss() {
    const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${this.serve.pid}/status`, 'utf8'));
    return Number(m[1]) * 1024;
  }

  cli(...args) {
    const r = spawnSync(this.bin, args, { env: this.env, encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 });
    return { code: r.status, out: r.stdout.trim(), err: r.stderr.trim() };
  }

  // The application number of a process, from status.
  appOf(pid) {
    for (const line of this.cli('status').out.split('\n')) {
      const o = JSON.parse(line);
      if (o.kind === 'app' && o.pid === pid) return o.app;
    }
    return undefined;
  }

  stop() {
    for (const c of this.children) if (c.exitCode === null) c.kill('SIGTERM');
    fs.rmSync(this.work, { recursive: true, force: true });
  }
}

// The JSON value of bytes that must be UTF-8: throws when they are not, or not JSON.
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
function utf8Json(bytes) {
  return JSON.parse(strictUtf8.decode(bytes));
}

// The lines of bytes, each parsed by utf8Json; a line that fails is {bad: its text}.
function jsonLines(bytes) {
  const lines = [];
  let at = 0;
  for (let nl; (nl = bytes.indexOf(10, at)) >= 0; at = nl + 1) {
    const line = bytes.subarray(at, nl);
    try { lines.push(utf8Json(line)); } catch (e) { lines.push({ bad: line.toString('latin1').slice(0, 200) }); }
  }
  return lines;
}

// Resolves once fn() is true; rejects after a generous backstop.
async function waitFor(what, fn, backstopMs = 30000) {
  const until = Date.now() + backstopMs;
  for (;;) {
    if (await fn()) return;
    if (Date.now() > until) throw new Error('gave up waiting for: ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// One HTTP request to the console; resolves to {status, text, json}.
function request(sim, method, pathname, { headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: sim.port, method, path: pathname,
      headers: { Host: sim.host, ...(body !== undefined ? { 'Content-Length': Buffer.byteLength(body) } : {}),
        ...headers } }, (res) => {
      const chunks = [];
      res.on('data', (d) => { chunks.push(d); });
      res.on('end', () => {
        const bytes = Buffer.concat(chunks);
        const text = bytes.toString('utf8');
        let json;
        try { json = JSON.parse(text); } catch (e) { json = undefined; }
        resolve({ status: res.statusCode, text, json, headers: res.headers, bytes });
      });
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

module.exports = { Sim, waitFor, request, utf8Json, jsonLines };
