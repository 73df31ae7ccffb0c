#!/usr/bin/env bash
# Installs everything the build, the tests and the program need on Debian 12.
# Idempotent: when every package is present it only checks and returns.
# This is the only place in the repository that installs anything.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

apt_packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # rebuilds of several checkouts share compiled objects (used when present)
  ccache
  # C++ libraries
  nlohmann-json3-dev libspdlog-dev libfmt-dev libasio-dev
  libsqlite3-dev sqlite3 libcpp-httplib-dev libssl-dev libcurl4-openssl-dev
  libsodium-dev libsecret-1-dev libbrotli-dev libicu-dev libarchive-dev libzip-dev
  # the desktop-extension bundle is checked with unzip, its opening with a test type database
  unzip shared-mime-info
  # signs update artifacts at test time
  minisign
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxrandr-dev libegl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # screen capture, pictures and capture devices
  libxext-dev libxcomposite-dev libxrender-dev libxfixes-dev libxdamage-dev libxres-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libpulse-dev
  # picture decoders for subject masks (WebP and GIF beside PNG and JPEG)
  libwebp-dev libgif-dev
  # tiny ONNX models made at test time for the on-device model tests
  python3-onnx python3-numpy
  # transcription: the speech features' FFT, and spoken test recordings
  libkissfft-dev espeak-ng
  # a display, a session bus and a keyring for integration tests and for `make run` without a display
  xvfb xauth x11-utils xdotool dbus dbus-x11 gnome-keyring libsecret-tools procps
  # tray icon, notifications, start at login; test stand-ins' D-Bus in Python
  libnotify-dev notification-daemon libnotify-bin desktop-file-utils
  python3-dbus python3-gi
  # the live page tests find controls through the accessibility bus
  at-spi2-core gir1.2-atspi-2.0
  # media playback and Web Audio inside the webview
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  # fixture videos and HTTP checks of the media server; e2fsprogs gives chattr for write failures as root
  ffmpeg curl iproute2 e2fsprogs
  # certificates made at test time for the HTTPS client tests
  openssl
  # `make bench` measures the CPU time of whole processes, and again with every core busy
  time stress-ng
  # the take's video (FFmpeg with libx264) and the countdown tick (PulseAudio); a private sound daemon for tests
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  # the export's GIF palettes (palettegen and paletteuse)
  libavfilter-dev
  # pointer telemetry (XInput2 raw events); the scrolling capture's own wheel (XTest)
  libxi-dev libxtst-dev
  # reveal in the file manager falls back to xdg-open; xclip reads the clipboard in tests
  xdg-utils xclip
  # capture tests: a window manager, a compositing manager, a private sound server and independent grabs
  openbox xcompmgr imagemagick pulseaudio pulseaudio-utils scrot
  # page build
  nodejs npm
  # the MCP Python SDK's test client lives in a virtual environment of the build folder
  python3-venv
  # the package's desktop entry and AppStream metadata are checked (desktop-file-validate, appstreamcli)
  appstream
  # `make lint`: one pinned version of the formatter and the checker, so every machine reads the same
  clang-format-19 clang-tidy-19
  # the MP4 box reader's fuzz target: libFuzzer with the sanitizers (clang 14 cannot read <expected>)
  clang-19 libclang-rt-19-dev
)

missing=()
for p in "${apt_packages[@]}"; do
  # nodejs may come from elsewhere on the machine; a working node is enough
  if [[ $p == nodejs || $p == npm ]] && command -v "${p/nodejs/node}" >/dev/null 2>&1; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Every npm project of the repository (the pages, and test-only clients) is installed from its lock file.
while IFS= read -r lock; do
  folder=$(dirname "$lock")
  stamp="$folder/node_modules/.install-stamp"
  if [[ ! -f $stamp || $lock -nt $stamp ]]; then
    echo "install-deps: npm ci in ${folder#"$here"/}"
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
done < <(find "$here" -name package-lock.json -not -path '*/node_modules/*' -not -path "$here/build/*")

# The official MCP Python SDK, a test client of vestrolux-mcp, from PyPI at the pinned versions, into a
# virtual environment of the build folder (Debian's Python; nothing is installed into the system's).
venv=$here/build/mcp-python
requirements=$here/assistant-server/tests/python-client/requirements.txt
if [[ ! -f $venv/.install-stamp || $requirements -nt $venv/.install-stamp ]]; then
  echo "install-deps: the MCP Python SDK into build/mcp-python"
  rm -rf "$venv"
  /usr/bin/python3 -m venv "$venv"
  "$venv/bin/pip" install --quiet --disable-pip-version-check --no-input -r "$requirements"
  touch "$venv/.install-stamp"
fi
