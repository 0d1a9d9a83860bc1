// The page's text functions (tools/thing-sim/console/page/text.js) without a
// browser: bytes that are not UTF-8 shown with each bad byte escaped and
// every well-formed sequence as its character, and words quoted so that a
// shell gives back exactly the text, checked against bash itself.
// Usage: node page_text_test.js PAGE_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const { spawnSync } = require('child_process');
const { check, run } = require('./checks.js');

const page = vm.createContext({ atob });
vm.runInContext(fs.readFileSync(path.join(process.argv[2], 'text.js'), 'utf8'), page);
const shown = (bytes) => page.escapedRuns(Uint8Array.from(bytes), 1 << 20)
  .map((r) => (r.kind === 'esc' ? '[' + r.s + ']' : r.s)).join('');

async function main() {
  const cases = [
    ['plain ASCII', [...Buffer.from('/a/b')], '/a/b'],
    ['two and three byte sequences', [...Buffer.from('ü€')], 'ü€'],
    ['a four byte sequence', [...Buffer.from('😀')], '😀'],
    ['bytes that start nothing', [0xff, 0xfe, 0x41], '[\\xff\\xfe]A'],
    ['a lone continuation byte', [0x80, 0x41], '[\\x80]A'],
    ['a sequence cut short at the end', [0x41, 0xe2, 0x82], 'A[\\xe2\\x82]'],
    ['a sequence cut short by another byte', [0xe2, 0x41, 0x42], '[\\xe2]AB'],
    ['an overlong slash', [0xc0, 0xaf], '[\\xc0\\xaf]'],
    ['an overlong three byte NUL', [0xe0, 0x80, 0x80], '[\\xe0\\x80\\x80]'],
    ['a surrogate half', [0xed, 0xa0, 0x80], '[\\xed\\xa0\\x80]'],
    ['past U+10FFFF', [0xf4, 0x90, 0x80, 0x80], '[\\xf4\\x90\\x80\\x80]'],
    ['control characters escaped, newline and tab kept', [0x01, 0x0a, 0x09, 0x7f, 0x1b], '[\\x01]\n\t[\\x7f\\x1b]'],
  ];
  for (const [what, bytes, want] of cases)
    check('bytes shown as they are: ' + what, shown(bytes) === want, JSON.stringify(shown(bytes)) + ' wanted ' + JSON.stringify(want));
  check('a run stops at its limit', page.escapedRuns(Uint8Array.from([0x41, 0x42, 0xff]), 2).map((r) => r.s).join('') === 'AB');
  check('the hex rows: offset and sixteen bytes a row',
    page.hexRows(Uint8Array.from([...Array(17).keys()]), 1 << 20) ===
    '000000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n000010  10');
  check('a field\'s base64 back to its bytes', [...page.base64Bytes('L3Jhdy//')].join(',') === '47,114,97,119,47,255');

  // Each word, through bash, comes back as it was given.
  const words = ['/light/1/switch', '', "it's", '{"on": true}', '$HOME `id` $(id) \\ "', 'a\nb', '-x', '* ?', 'ü'];
  const line = words.map((w) => page.shellWord(w)).join(' ');
  const back = spawnSync('bash', ['-c', 'set -- ' + line + '; printf "%s\\0" "$@"'], { encoding: 'utf8' });
  check('words quoted for a shell come back the same', back.status === 0 &&
    back.stdout === words.map((w) => w + '\0').join(''), line + ' → ' + JSON.stringify(back.stdout));
  check('  and a safe word stays bare', page.shellWord('/light/1/switch') === '/light/1/switch');
  const bytes = spawnSync('bash', ['-c', 'printf "%s" ' + page.shellBytes(Uint8Array.from([0x2f, 0xff, 0x27, 0x5c, 0x0a]))]);
  check("bytes that are not UTF-8 quoted as $'…' come back the same", Buffer.compare(bytes.stdout, Buffer.from([0x2f, 0xff, 0x27, 0x5c, 0x0a])) === 0,
    JSON.stringify([...bytes.stdout]));
  check('an option whose value looks like one is joined with =',
    page.shellOption('uri', '-x') === '--uri=-x' && page.shellOption('uri', '/a b') === "--uri '/a b'");
}

run(main);
