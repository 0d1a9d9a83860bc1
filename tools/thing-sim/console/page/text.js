// Text for the console's page: bytes from outside shown without trusting
// them, times as the simulator gives them, and words quoted for a shell.
'use strict';

// The bytes of a base64 field (the "_bytes" twin of a text that was not UTF-8).
function base64Bytes(text) {
  try {
    return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  } catch (e) {
    return new Uint8Array(0);
  }
}

// The length of the well-formed UTF-8 sequence at b[i] and its code point,
// or [0] for a byte that does not start one.
function utf8At(b, i) {
  const c = b[i];
  if (c < 0x80) return [1, c];
  const n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
  if (!n || i + n > b.length) return [0];
  let cp = c & (0x7f >> n);
  for (let k = 1; k < n; k++) {
    if ((b[i + k] & 0xc0) !== 0x80) return [0];
    cp = (cp << 6) | (b[i + k] & 0x3f);
  }
  const least = [0, 0, 0x80, 0x800, 0x10000][n];
  if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return [0];
  return [n, cp];
}

const hex2 = (v) => v.toString(16).padStart(2, '0');

// Bytes as runs of text and of escapes: [{text}|{esc}], each byte that is not
// part of well-formed UTF-8, and each control character but newline and
// tab, as \xNN.
function escapedRuns(bytes, limit) {
  const runs = [];
  const put = (kind, s) => {
    const last = runs[runs.length - 1];
    if (last && last.kind === kind) last.s += s;
    else runs.push({ kind, s });
  };
  const end = Math.min(bytes.length, limit);
  for (let i = 0; i < end;) {
    const [n, cp] = utf8At(bytes, i);
    if (!n) {
      put('esc', '\\x' + hex2(bytes[i++]));
    } else {
      if ((cp < 0x20 && cp !== 10 && cp !== 9) || cp === 0x7f) put('esc', '\\x' + hex2(cp));
      else put('text', String.fromCodePoint(cp));
      i += n;
    }
  }
  return runs;
}

// Rows of a hex dump: offset, sixteen bytes.
function hexRows(bytes, limit) {
  const rows = [];
  for (let at = 0; at < Math.min(bytes.length, limit); at += 16) {
    const chunk = [...bytes.subarray(at, Math.min(at + 16, limit))].map(hex2).join(' ');
    rows.push(at.toString(16).padStart(6, '0') + '  ' + chunk);
  }
  return rows.join('\n');
}

// "19:40:01.123" of the simulator's "2026-12-21T19:40:01.123Z" (UTC, as
// `events` prints it), or "" when there is none.
function timeOfDay(iso) {
  return typeof iso === 'string' && iso.length >= 23 ? iso.slice(11, 23) : '';
}

// A word as a POSIX shell reads it back: bare when safe, else single-quoted.
function shellWord(s) {
  if (/^[A-Za-z0-9_@%+=:,./-]+$/.test(s)) return s;
  return "'" + s.replace(/'/g, "'\\''") + "'";
}

// Bytes that are not UTF-8 as bash's $'…', each byte outside printable ASCII escaped.
function shellBytes(bytes) {
  let s = "$'";
  for (const b of bytes) s += b >= 0x20 && b < 0x7f && b !== 0x27 && b !== 0x5c ? String.fromCharCode(b) : '\\x' + hex2(b);
  return s + "'";
}

// "--name VALUE", or "--name=VALUE" for a value the parser would take for an option.
function shellOption(name, value, bytes) {
  if (bytes) return '--' + name + '=' + shellBytes(bytes);
  return value.startsWith('-') ? shellWord('--' + name + '=' + value) : '--' + name + ' ' + shellWord(value);
}
