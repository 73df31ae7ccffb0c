#!/usr/bin/env bash
# The media server from outside: curl against a host that serves fixture folders. Statuses, headers in
# their order, bodies by cmp, the secret and Host checks, keep-alive, the loopback-only listener, a
# 1 GiB answer in little memory, a FIFO answered at once, and no secret in the log.
set -uo pipefail
host_program=$1
home=$(mktemp -d)
export HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
log=$XDG_CACHE_HOME/com.vestrolux.desktop/logs/vestrolux.log
media=$home/media
previous=$home/previous
wallpapers=$home/wallpapers
mkdir -p "$media" "$previous" "$wallpapers"
failures=0
hosts=()
cleanup() {
  for pid in "${hosts[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Starts a host; its base URL lands in $base and its pid in $host_pid.
start_host() {
  local name=$1
  shift
  mkfifo "$home/$name.in"
  "$host_program" "$@" <"$home/$name.in" >"$home/$name.out" 2>&1 &
  host_pid=$!
  hosts+=("$host_pid")
  exec {keep}>"$home/$name.in"
  for _ in $(seq 200); do
    base=$(head -1 "$home/$name.out" 2>/dev/null)
    [[ $base == http://* ]] && return 0
    sleep 0.05
  done
  fail "the host did not start: $(cat "$home/$name.out")"
  exit 1
}

# One request: headers (without CR) in $home/h, body in $home/b.
request() {
  local path=$1 range=${2:-} method=${3:-GET}
  local args=(-s --path-as-is -o "$home/b" -D "$home/h" -X "$method")
  [[ $method == HEAD ]] && args=(-s --path-as-is -I -o "$home/h")
  [[ -n $range ]] && args+=(-H "Range: $range")
  : >"$home/b"
  curl "${args[@]}" "$base$path"
  sed -i 's/\r$//; /^$/d' "$home/h"
}
# The head must be exactly these lines, in this order.
head_is() {
  local expected
  expected=$(printf '%s\n' "$@")
  [[ $(cat "$home/h") == "$expected" ]] || fail "$label: head"$'\n'"$(cat "$home/h")"$'\n'"expected"$'\n'"$expected"
}
# The body must be bytes [from, from + count) of the file.
body_is() {
  local file=$1 from=$2 count=$3
  cmp -s <(tail -c +$((from + 1)) "$file" | head -c "$count") "$home/b" || fail "$label: body is not bytes $from+$count of $file"
}
ok_head() {  # status line, type, length, [content range]
  local lines=("$1" "Content-Type: $2" "Content-Length: $3" "Accept-Ranges: bytes"
    "Access-Control-Allow-Origin: vestrolux://localhost" "Access-Control-Expose-Headers: content-range")
  [[ -n ${4:-} ]] && lines+=("Content-Range: $4")
  head_is "${lines[@]}"
}
bare() { head_is "$1" "Content-Length: 0"; }

# Fixtures.
head -c 104857600 /dev/urandom >"$media/clip.mp4"
head -c 300 /dev/urandom >"$media/small.bin"
: >"$media/empty.bin"
cp "$media/small.bin" "$media/Clip.MP4"
printf '\0\0\0\x20ftypM4A \0\0\0\0' >"$media/song.take"
printf '\x89PNG\r\n\x1a\n0000' >"$media/picture.take"
printf 'half written' >"$media/clip.mp4.partial"
printf 'not for you' >"$home/secret"
ln -s "$home/secret" "$media/shadow.png"
printf '\xff\xf1\x50\x80' >"$media/sound.bin"
printf 'from the previous folder' >"$previous/old.txt"
mkfifo "$media/pipe.mp4"
ln -s loop.mp4 "$media/loop.mp4"
truncate -s 1G "$media/huge.mp4"

start_host main "$media" "$wallpapers" "$previous"
port=${base#http://127.0.0.1:}
port=${port%%/*}
secret=${base##*/}

label="paths"
for path in /clip.mp4 //clip.mp4 "/clip.mp4?t=5"; do
  request "$path" "bytes=0-9"
  label="path $path"
  ok_head "HTTP/1.1 206 Partial Content" video/mp4 10 "bytes 0-9/104857600"
done
request /old.txt
label="previous folder"
ok_head "HTTP/1.1 200 OK" application/octet-stream 24
body_is "$previous/old.txt" 0 24

label="wallpaper not downloaded"; request /wallpapers/x.jpg; bare "HTTP/1.1 404 Not Found"
printf 'jpeg bytes' >"$wallpapers/x.jpg"
label="wallpaper"; request /wallpapers/x.jpg; ok_head "HTTP/1.1 200 OK" image/jpeg 10; body_is "$wallpapers/x.jpg" 0 10
label="wallpaper escaped"; request /wallpapers%2Fx.jpg; ok_head "HTTP/1.1 200 OK" image/jpeg 10
for path in /wallpapers%2fx.jpg /wallpapers/y.jpg /clip%2Emp4 "/my%20clip.mp4" / "" /.hidden "/a:b"; do
  label="refused path '$path'"; request "$path"; bare "HTTP/1.1 400 Bad Request"
done
label="missing"; request /nowhere.mp4; bare "HTTP/1.1 404 Not Found"
label="bare prefix word"; request /wallpapers; bare "HTTP/1.1 404 Not Found"  # a media name like any other

# Ranges on the 100 MiB file.
label="open-ended"; request /clip.mp4 "bytes=0-"
ok_head "HTTP/1.1 206 Partial Content" video/mp4 8388608 "bytes 0-8388607/104857600"; body_is "$media/clip.mp4" 0 8388608
label="capped"; request /clip.mp4 "bytes=0-99999999"
ok_head "HTTP/1.1 206 Partial Content" video/mp4 67108864 "bytes 0-67108863/104857600"; body_is "$media/clip.mp4" 0 67108864
label="merged"; request /clip.mp4 "bytes=0-99,200-299"
ok_head "HTTP/1.1 206 Partial Content" video/mp4 300 "bytes 0-299/104857600"; body_is "$media/clip.mp4" 0 300
label="late start"; request /clip.mp4 "bytes=104857500-"
ok_head "HTTP/1.1 206 Partial Content" video/mp4 100 "bytes 104857500-104857599/104857600"; body_is "$media/clip.mp4" 104857500 100
label="whole"; request /clip.mp4
ok_head "HTTP/1.1 200 OK" video/mp4 104857600; body_is "$media/clip.mp4" 0 104857600

# Ranges on the 300-byte file.
label="suffix"; request /small.bin "bytes=-500"
ok_head "HTTP/1.1 206 Partial Content" application/octet-stream 300 "bytes 0-299/300"; body_is "$media/small.bin" 0 300
label="last 5"; request /small.bin "bytes=-5"
ok_head "HTTP/1.1 206 Partial Content" application/octet-stream 5 "bytes 295-299/300"; body_is "$media/small.bin" 295 5
for range in "bytes=-0" "bytes=400-"; do
  label="unsatisfiable $range"; request /small.bin "$range"; head_is "HTTP/1.1 416 Range Not Satisfiable" "Content-Range: bytes */300" "Content-Length: 0"
done
label="skip then keep"; request /small.bin "bytes=400-,0-9"
ok_head "HTTP/1.1 206 Partial Content" application/octet-stream 10 "bytes 0-9/300"; body_is "$media/small.bin" 0 10
for range in "bytes=5-2" "bytes=abc" "bytes=0-1," "bytes=" "items=0-1"; do
  label="unusable $range"; request /small.bin "$range"
  ok_head "HTTP/1.1 200 OK" application/octet-stream 300; body_is "$media/small.bin" 0 300
done
label="empty file with a range"; request /empty.bin "bytes=0-"; head_is "HTTP/1.1 416 Range Not Satisfiable" "Content-Range: bytes */0" "Content-Length: 0"
label="empty file"; request /empty.bin; ok_head "HTTP/1.1 200 OK" application/octet-stream 0
label="HEAD"; request /small.bin "bytes=0-9" HEAD
ok_head "HTTP/1.1 206 Partial Content" application/octet-stream 10 "bytes 0-9/300"
label="another method"; request /small.bin "bytes=0-9" POST
ok_head "HTTP/1.1 206 Partial Content" application/octet-stream 10 "bytes 0-9/300"; body_is "$media/small.bin" 0 10

# Content types.
label="Clip.MP4"; request /Clip.MP4; ok_head "HTTP/1.1 200 OK" video/mp4 300
label="M4A brand"; request /song.take; ok_head "HTTP/1.1 200 OK" audio/mp4 16
label="PNG signature"; request /picture.take; ok_head "HTTP/1.1 200 OK" application/octet-stream 12
label="frame sync"; request /sound.bin; ok_head "HTTP/1.1 200 OK" audio/aac 4

# A FIFO is no file: 404 at once. Nor is a symbolic link, wherever it points (outside the folder, or
# back to itself). A file still being written is no media name: 400.
label="FIFO"; timeout 5 curl -s --path-as-is -o /dev/null -D "$home/h" "$base/pipe.mp4"; sed -i 's/\r$//; /^$/d' "$home/h"
bare "HTTP/1.1 404 Not Found"
for path in /shadow.png /loop.mp4; do
  label="link $path"; request "$path"; bare "HTTP/1.1 404 Not Found"
done
label="partial file"; request /clip.mp4.partial; bare "HTTP/1.1 400 Bad Request"

# The secret and the Host.
label="no secret"; curl -s --path-as-is -o /dev/null -D "$home/h" "http://127.0.0.1:$port/clip.mp4"; sed -i 's/\r$//; /^$/d' "$home/h"
bare "HTTP/1.1 404 Not Found"
label="wrong secret"; curl -s --path-as-is -o /dev/null -D "$home/h" "http://127.0.0.1:$port/${secret%?}0/clip.mp4"
sed -i 's/\r$//; /^$/d' "$home/h"
[[ ${secret: -1} == 0 ]] || bare "HTTP/1.1 404 Not Found"
for host in "localhost:$port" "127.0.0.1" "evil.example"; do
  label="Host $host"
  curl -s --path-as-is -o /dev/null -D "$home/h" -H "Host: $host" "$base/clip.mp4"; sed -i 's/\r$//; /^$/d' "$home/h"
  head_is "HTTP/1.1 403 Forbidden" "Content-Length: 0" "Connection: close"
done
label="preflight"
curl -s -o /dev/null -D "$home/h" -X OPTIONS -H "Origin: vestrolux://localhost" -H "Access-Control-Request-Method: GET" \
  -H "Access-Control-Request-Headers: range" "$base/clip.mp4"; sed -i 's/\r$//; /^$/d' "$home/h"
head_is "HTTP/1.1 204 No Content" "Access-Control-Allow-Origin: vestrolux://localhost" "Access-Control-Allow-Methods: GET, HEAD" \
  "Access-Control-Allow-Headers: range" "Access-Control-Max-Age: 600"
label="long head"
curl -s -o /dev/null -D "$home/h" -H "X-Pad: $(head -c 17000 /dev/zero | tr '\0' p)" "$base/small.bin"; sed -i 's/\r$//; /^$/d' "$home/h"
head_is "HTTP/1.1 431 Request Header Fields Too Large" "Content-Length: 0" "Connection: close"

# One connection carries several requests; the listener is on the loopback address only.
connects=$(curl -s -o /dev/null -o /dev/null -w '%{num_connects} ' "$base/small.bin" "$base/small.bin")
[[ $connects == "1 0 " ]] || fail "the second request opened a connection: $connects"
listeners=$(ss -Hltn "sport = :$port" | awk '{print $4}')
[[ $listeners == "127.0.0.1:$port" ]] || fail "listening on: $listeners"

# A 1 GiB answer streams from the file: the host's peak memory stays small.
curl -s -o /dev/null -w '%{size_download}' "$base/huge.mp4" >"$home/size"
[[ $(cat "$home/size") == 1073741824 ]] || fail "the 1 GiB answer carried $(cat "$home/size") bytes"
peak_kib=$(awk '/VmHWM/ {print $2}' "/proc/$host_pid/status")
((peak_kib < 65536)) || fail "the host's memory peaked at $peak_kib KiB"

# Its connections count against the descriptor table: the soft limit is raised toward the hard one.
read -r soft hard < <(awk '/^Max open files/ {print $4, $5}' "/proc/$host_pid/limits")
wanted=$hard
[[ $hard == unlimited ]] || ((hard <= 65536)) || wanted=65536
[[ $hard == unlimited ]] && wanted=65536
[[ $soft == "$wanted" ]] || fail "the soft limit of open files is $soft (hard $hard)"

grep -qF "$secret" "$log" && fail "the secret is in the log"
grep -qF "media server: listening on http://127.0.0.1:$port" "$log" || fail "no listening line"

# Before set-up nothing is registered: 503.
start_host bare --no-states
for path in /clip.mp4 /wallpapers/x.jpg; do
  label="no state $path"; request "$path"; bare "HTTP/1.1 503 Service Unavailable"
done

if ((failures)); then
  echo "--- log"; cat "$log"
  exit 1
fi
echo "media server: all checks passed"
