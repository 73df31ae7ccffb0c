#!/usr/bin/env bash
# The program starts without FFmpeg: none of its libraries (nor the codecs they bring) is among those
# the loader maps before `main`, and none of FFmpeg's function names is exported by the program, where
# the libraries, once opened, would bind their calls to one another to the program's definitions.
set -uo pipefail
program=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

libraries=$(ldd "$program") || fail "ldd could not read $program"
ffmpeg=$(grep -E '\blib(avcodec|avformat|avutil|avfilter|avdevice|swscale|swresample|postproc)\.so' <<<"$libraries")
[[ -z $ffmpeg ]] || fail "the program is linked with FFmpeg: $ffmpeg"

exported=$(readelf --dyn-syms -W "$program" | awk '$7 != "UND" {print $8}' |
  grep -E '^(av|avcodec|avformat|avio|avfilter|sws|swr)_[A-Za-z0-9_]+$')
[[ -z $exported ]] || fail "the program exports FFmpeg's names: $(head -5 <<<"$exported")"
echo "PASS: $(wc -l <<<"$libraries") libraries at start, none of FFmpeg's"
