# Sourced by tests that need sound. start_sound_server <folder> starts a private PulseAudio daemon
# whose default output is a null sink "null" (its monitor "null.monitor" is the system sound) and
# whose default input is "mic", a pipe source fed in real time by ffmpeg with a 440 Hz sine.
# With MIC_FEED=cued the microphone is silent instead until mic_tone_now, then plays the sine
# (tests/support/mic_feed.py), and mic_tone_report says when the sine went in.
# Exports PULSE_SERVER for it; stop_sound_server ends what it started. Helpers:
#   play_system_tone <hz> <amplitude>   a sine into the null sink (module-sine, then its volume)
#   wait_for <seconds> <command…>        polls the command every 50 ms until it succeeds
#   mic_tone_now                         (MIC_FEED=cued) the microphone's sine starts now
#   mic_tone_report                      (MIC_FEED=cued) waits for the sine, prints its JSON line:
#                                        wallMs, lateMs, queuedMs (see mic_feed.py)
sound_daemon=
sound_feeder=
sound_folder=

wait_for() {
  local until=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS >= until)) && return 1
    sleep 0.05
  done
}

start_sound_server() {
  local folder=$1
  sound_folder=$folder
  export HOME=$folder XDG_RUNTIME_DIR=$folder PULSE_RUNTIME_PATH=$folder PULSE_SERVER=unix:$folder/native
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    -L "module-native-protocol-unix socket=$folder/native auth-anonymous=1" \
    -L "module-null-sink sink_name=null format=float32le rate=48000 channels=2" \
    -L "module-pipe-source source_name=mic file=$folder/mic.fifo format=float32le rate=48000 channels=2" \
    >"$folder/daemon.log" 2>&1 &
  sound_daemon=$!
  wait_for 20 pactl info || { echo "the sound daemon did not start: $(cat "$folder/daemon.log")"; return 1; }
  pactl set-default-sink null
  pactl set-default-source mic
  if [[ ${MIC_FEED:-} == cued ]]; then
    rm -f "$folder/mic.cue" "$folder/mic.cued"
    python3 "$(dirname "${BASH_SOURCE[0]}")/mic_feed.py" "$folder/mic.fifo" "$folder/mic.cue" "$folder/mic.cued" \
      "${MIC_GAIN:-0.5}" "${MIC_HZ:-440}" >"$folder/feeder.log" 2>&1 &
    sound_feeder=$!
    return 0
  fi
  # -re: the pipe source reads as fast as it is fed, so the feed itself keeps real time.
  ffmpeg -nostdin -v error -re -f lavfi \
    -i "aevalsrc=${MIC_GAIN:-0.5}*sin(2*PI*${MIC_HZ:-440}*t)|${MIC_GAIN:-0.5}*sin(2*PI*${MIC_HZ:-440}*t):s=48000" \
    -f f32le -acodec pcm_f32le -y "$folder/mic.fifo" >"$folder/feeder.log" 2>&1 &
  sound_feeder=$!
}

mic_tone_now() { : >"$sound_folder/mic.cue"; }

mic_tone_report() {
  # Its own loop: a test's session scripts may define wait_for differently.
  local until=$((SECONDS + 10))
  until [[ -s $sound_folder/mic.cued ]]; do
    ((SECONDS >= until)) && { echo "the microphone's sine did not start" >&2; return 1; }
    sleep 0.05
  done
  cat "$sound_folder/mic.cued"
}

play_system_tone() {
  local hz=$1 amplitude=$2
  pactl load-module module-sine sink=null frequency="$hz" >/dev/null
  wait_for 10 bash -c "pactl list short sink-inputs | grep -q ."
  local input
  input=$(pactl list short sink-inputs | awk 'NR == 1 {print $1}')
  # module-sine plays at half scale; volumes in dB scale the amplitude directly.
  pactl set-sink-input-volume "$input" "$(awk -v a="$amplitude" 'BEGIN {printf "%.4fdB", 20 * log(a / 0.5) / log(10)}')"
}

stop_sound_server() {
  [[ -n $sound_feeder ]] && kill "$sound_feeder" 2>/dev/null
  [[ -n $sound_daemon ]] && kill "$sound_daemon" 2>/dev/null
  wait "$sound_feeder" "$sound_daemon" 2>/dev/null
  sound_feeder= sound_daemon=
  return 0
}
