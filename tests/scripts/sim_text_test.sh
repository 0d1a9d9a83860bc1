#!/usr/bin/env bash
# orvane-thing-sim takes any UTF-8 text in its options and arguments under
# every locale, and it reaches the application byte for byte: accents, an
# emoji, CJK and a \u0001 escape, through --body, --uri and `uris`, under
# LANG=C and LANG=C.UTF-8. Text that is not UTF-8 is refused, naming the
# option or argument; paths are taken as bytes.
set -uo pipefail
. "$(dirname "$0")/sim_lib.sh" "$1"
ECHO=$BUILD/tests/echo_client
[ -x "$ECHO" ] || { echo "FAIL: $ECHO not built"; exit 1; }
ECHO=$(on_target "$ECHO")
unset LC_ALL LC_CTYPE LC_MESSAGES

hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }
# echoed LABEL N: the hex the client printed under LABEL for its N-th request.
echoed() { awk -v label="$1" -v n="$2" '$1 == "done" { r++ } r == n - 1 && $1 == label { print $2 }' "$WORK/echo.out"; }

start_sim
"$ECHO" >"$WORK/echo.out" 2>"$WORK/echo.err" &
STARTED+=("$!")
"$SIM" wait set_request_cb >/dev/null || { bad "the client registered"; cat "$WORK/echo.err"; finish; }

# name | text
texts=(
  "accents|àéîõü ÀÇ ñ"
  "emoji|😀🚀"
  "CJK|中文 日本語 한국어"
  "mixed|é😀中"
)
n=0
for locale in C C.UTF-8; do
  echo "# LANG=$locale"
  for t in "${texts[@]}"; do
    IFS='|' read -r name text <<<"$t"
    n=$((n + 1))
    uri="/t/$text"
    body="{\"s\":\"$text\\u0001\"}"
    same "$name: the simulator takes the URI list" 0 \
      "$(exit_of env LANG="$locale" "$SIM" uris "/u/$text" "/v/$text")"
    answer=$(env LANG="$locale" "$SIM" request --type put --uri "$uri" --body "$body")
    same "$name: the URI reaches the application as given" "$(hex "$uri")" "$(echoed uri "$n")"
    same "$name: the body's text reaches it decoded, the escape as byte 01" \
      "$(hex "$text")01" "$(echoed s "$n")"
    same "$name: the URIs given as arguments reach it too" \
      "$(hex "/u/$text") $(hex "/v/$text")" "$(echoed known "$n" | paste -sd' ')"
    same "$name: the answer comes back the same" \
      "{\"req_id\":$n,\"result\":true,\"uri\":\"$uri\",\"payload\":$body}" "$answer"
  done
done
n=$((n + 1))
same "--uri=VALUE and --body=VALUE too" 0 \
  "$(exit_of env LANG=C "$SIM" request --type put --uri=/é --body='{"s":"中"}')"
same "  byte for byte" "$(hex /é) $(hex 中)" "$(echoed uri "$n") $(echoed s "$n")"
latin1_path="$WORK/caf"$'\xe9'".json"
printf '{"s":"ü"}' >"$latin1_path"
n=$((n + 1))
same "a path that is not UTF-8 is taken as bytes" 0 \
  "$(exit_of env LANG=C "$SIM" request --type put --uri /f --body-file "$latin1_path")"
same "  and the file's body arrives" "$(hex ü)" "$(echoed s "$n")"

echo "# text that is not UTF-8 is refused, by name, before anything is sent"
# refused NAMED ARGS...: exit 2, and the message names what was refused.
refused() {
  local named=$1; shift
  local rc; rc=$(exit_of env LANG=C.UTF-8 "$SIM" "$@")
  if [ "$rc" = 2 ] && grep -qF -- "$named" "$WORK/err" && grep -q "not UTF-8 text" "$WORK/err"; then
    ok "refused, naming $named"
  else
    bad "refused, naming $named (exit $rc)"; cat "$WORK/err"
  fi
}
refused --uri request --type put --uri "/caf"$'\xe9'
refused --body request --type put --uri /x --body '{"s":"'$'\xff''"}'
refused --app-id status --app-id $'\xc3'
refused "argument 2" uris /ok "/"$'\xff\xfe'
refused "argument 1" wait $'\x80'
same "nothing of them reached the application" "$n" "$(grep -c '^done$' "$WORK/echo.out")"
finish
