// The checks of the console's tests: one line per check, a count of those
// that failed, and the exit code the suite reads.
'use strict';

let failures = 0;

function check(name, ok, detail) {
  console.log((ok ? 'ok   - ' : 'FAIL - ') + name);
  if (!ok) {
    failures++;
    if (detail !== undefined && detail !== '')
      console.log('  ' + (typeof detail === 'string' ? detail : JSON.stringify(detail)));
  }
}

// Runs a test's main and exits 0 only when it finished with every check passed.
function run(main) {
  main().then(() => {
    console.log(failures ? failures + ' check(s) failed' : 'all checks passed');
    process.exit(failures ? 1 : 0);
  }, (e) => {
    console.log('FAIL - ' + e.stack);
    process.exit(1);
  });
}

module.exports = { check, run };
