#!/bin/bash
# A browser stand-in installed as `xdg-open` first on PATH. It records the address it was given, asks
# the fake authorization server (reached through VX_TEST_CONNECT_TO with the test's CA) where it sends
# the person back, makes the stray requests a test lists in VX_FAKE_STRAY (paths on the loopback
# redirect's origin) and then follows the redirect, recording every status and the last answer.
# An address holding "scenario=stay", or any address while the file "$VX_FAKE_BROWSER_LOG.stay" exists,
# is only recorded; "scenario=exit3", or the file "$VX_FAKE_BROWSER_LOG.exit3", ends it with status 3.
# With VX_FAKE_RAW set, the stray requests and the redirect are written by hand over a plain socket
# and each answer is kept byte for byte in "$VX_FAKE_BROWSER_LOG.stray<n>" and ".answer"; with
# VX_FAKE_TRICKLE set as well, a first connection to the redirect's origin sends a request one byte
# at a time before any of them.
# The program hands over a file:// page that forwards to the sign-in page (its refresh address, as an
# HTML attribute); the address it forwards to is what is recorded and followed. With VX_FAKE_HOLD set,
# it waits for the file "$log.go" before going on, so a test can look at the running processes.
log="$VX_FAKE_BROWSER_LOG"
address=$1
case "$address" in
  file://*)
    page=$(printf '%b' "$(printf '%s' "${address#file://}" | sed 's/%\([0-9A-F][0-9A-F]\)/\\x\1/g')")
    printf 'page %s %s %s\n' "$page" "$(stat -c '%a' "$page")" "$(stat -c '%a' "$(dirname "$page")")" >> "$log"
    address=$(sed -n 's/.*http-equiv="refresh" content="0;url=\([^"]*\)".*/\1/p' "$page" |
      sed -e 's/&quot;/"/g' -e "s/&#39;/'/g" -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&amp;/\&/g')
    ;;
esac
set -- "$address"
printf 'opened %s\n' "$1" >> "$log"
if [ -n "${VX_FAKE_HOLD:-}" ]; then
  for ((i = 0; i < 400; i++)); do [ -e "$log.go" ] && break; sleep 0.05; done
fi
case "$1" in
  *scenario=exit3*) exit 3 ;;
  *scenario=stay*) exit 0 ;;
esac
[ -e "$log.stay" ] && exit 0
[ -e "$log.exit3" ] && exit 3
curl_args=(-sS --max-time 20 --cacert "$VX_TEST_PUBLISH_CA_FILE")
IFS=',' read -r -a pairs <<< "$VX_TEST_CONNECT_TO"
for pair in "${pairs[@]}"; do curl_args+=(--connect-to "$pair"); done
# GET <target> from <host:port> over a plain socket; the whole answer, up to the close, into <file>.
raw_get() {
  exec 4<>"/dev/tcp/${1%:*}/${1##*:}" || return 1
  printf 'GET %s HTTP/1.1\r\nHost: %s\r\n\r\n' "$2" "$1" >&4
  cat <&4 >"$3"
  exec 4<&-
}
(
  location=$(curl "${curl_args[@]}" -o /dev/null -w '%{redirect_url}' "$1")
  origin=$(printf '%s' "$location" | sed -E 's#^(http://[^/]+).*#\1#')
  if [ -n "${VX_FAKE_RAW:-}" ]; then
    hostport=${origin#http://}
    if [ -n "${VX_FAKE_TRICKLE:-}" ]; then
      exec 3<>"/dev/tcp/${hostport%:*}/${hostport##*:}"
      ( request='GET /?code=slow'; for ((i = 0; i < 60; i++)); do printf '%s' "${request:i%15:1}" >&3 || exit 0; sleep 0.5; done ) &
      exec 3<&-
      printf 'trickling\n' >> "$log"
    fi
    n=0
    for stray in $VX_FAKE_STRAY; do
      raw_get "$hostport" "$stray" "$log.stray$n"
      printf 'stray %s %s\n' "$stray" "$(head -c 12 "$log.stray$n" | cut -c10-12)" >> "$log"
      n=$((n + 1))
    done
    raw_get "$hostport" "${location#"$origin"}" "$log.answer"
    printf 'redirect %s\n' "$location" >> "$log"
    exit 0
  fi
  for stray in $VX_FAKE_STRAY; do
    printf 'stray %s %s\n' "$stray" "$(curl -sS -o /dev/null -w '%{http_code}' "$origin$stray")" >> "$log"
  done
  answer=$(curl -sS -i "$location")
  printf 'redirect %s\n%s\n' "$location" "$answer" >> "$log"
) </dev/null >/dev/null 2>&1 &
exit 0
