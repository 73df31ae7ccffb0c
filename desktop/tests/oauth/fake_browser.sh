#!/bin/bash
# A browser stand-in installed as `xdg-open` first on PATH. It records the address it was given, asks
# the fake authorization server (reached through VX_TEST_CONNECT_TO with the test's CA) where it sends
# the person back, makes the stray requests a test lists in VX_FAKE_STRAY (paths on the loopback
# redirect's origin) and then follows the redirect, recording every status and the last answer.
# An address holding "scenario=stay", or any address while the file "$VX_FAKE_BROWSER_LOG.stay" exists,
# is only recorded; "scenario=exit3", or the file "$VX_FAKE_BROWSER_LOG.exit3", ends it with status 3.
log="$VX_FAKE_BROWSER_LOG"
printf 'opened %s\n' "$1" >> "$log"
case "$1" in
  *scenario=exit3*) exit 3 ;;
  *scenario=stay*) exit 0 ;;
esac
[ -e "$log.stay" ] && exit 0
[ -e "$log.exit3" ] && exit 3
curl_args=(-sS --max-time 20 --cacert "$VX_TEST_PUBLISH_CA_FILE")
IFS=',' read -r -a pairs <<< "$VX_TEST_CONNECT_TO"
for pair in "${pairs[@]}"; do curl_args+=(--connect-to "$pair"); done
(
  location=$(curl "${curl_args[@]}" -o /dev/null -w '%{redirect_url}' "$1")
  origin=$(printf '%s' "$location" | sed -E 's#^(http://[^/]+).*#\1#')
  for stray in $VX_FAKE_STRAY; do
    printf 'stray %s %s\n' "$stray" "$(curl -sS -o /dev/null -w '%{http_code}' "$origin$stray")" >> "$log"
  done
  answer=$(curl -sS -i "$location")
  printf 'redirect %s\n%s\n' "$location" "$answer" >> "$log"
) </dev/null >/dev/null 2>&1 &
exit 0
