#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the programs need.
# Idempotent: packages already installed are skipped; nothing is done or printed when all are present.
# Installing needs root or sudo; without either it names the missing packages and stops.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build ccache pkg-config git python3 clang-format
  # The linker the build uses when present (cmake/ZeltoTargets.cmake): much faster than the default.
  lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libssl-dev zlib1g-dev libzip-dev
  # Tags of the catalogue's media files.
  libtag1-dev
  # The packet codec's fast deflate and inflate.
  libdeflate-dev
  nlohmann-json3-dev libkissfft-dev 7zip libmariadb-dev libspdlog-dev libsimdjson-dev
  portaudio19-dev libasound2-dev libsoundtouch1
  libfreetype-dev libfontconfig-dev fonts-dejavu-core libcairo2-dev
  # The GUI's system font (Arial, Helvetica metrics) and its OpenGL renderer, tested on Mesa through EGL.
  fonts-liberation2 libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  # The host windows of the toolkit (SDL2; tests on its offscreen driver and under Xvfb).
  libsdl2-dev
  libpng-dev libturbojpeg0-dev libgif-dev
  # Scan-line JPEG decoding (the karaoke backdrop reads large pictures with bounded memory).
  libjpeg62-turbo-dev
  # References of the resize and CSV benchmarks (stb_image_resize, fast-cpp-csv-parser).
  libstb-dev libfccp-dev
  # The reference of the image-list scaling benchmark.
  libpixman-1-dev
  ffmpeg yt-dlp
  # The display program's QR codes.
  libqrencode-dev
  # The display program's conversion of decoded YUV frames into BGRA.
  libswscale-dev
  libcurl4-openssl-dev ca-certificates libcpp-httplib-dev subversion curl
  # The XML reader's benchmark reference, and the HTML song-list import's test oracle and benchmark reference.
  libxml2-dev
  # The PDF song-book import's converter (pdftotext -layout); its tests write the PDFs with cairo.
  poppler-utils
  # The token index benchmark's reference (SQLite FTS5).
  libsqlite3-dev
  # The text benchmark's reference (g_utf8_validate).
  libglib2.0-dev
  # The fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes.
  clang libclang-rt-14-dev
  # The native capture and location libraries (X11 with Composite, GeoClue 2) and their tests (Xvfb);
  # the on-screen tests send their input through XTest.
  libx11-dev libxcomposite-dev libxext-dev libxtst-dev libgeoclue-2-dev xvfb xauth
  # The stand-in back end's database: a private MariaDB server per test program (tests/support).
  # mariadb-install-db runs my_print_defaults, which Debian ships in the client's core package.
  mariadb-server-core mariadb-client-core
  # The stand-in's cluster tests start a three-node Galera cluster of their own: the galera-4 provider,
  # the state-transfer scripts (wsrep_sst_rsync, which Debian ships in mariadb-server) and rsync; they
  # compare the nodes' schemas with mariadb-dump (mariadb-client).
  galera-4 mariadb-server rsync mariadb-client
  # The stand-in's tests of a MariaDB server over TLS make their certificates with the openssl program.
  openssl
  # Password hashing of the sign-in (Argon2id).
  libsodium-dev
  # The web page control hands addresses to the default browser through xdg-open.
  xdg-utils
  # The time zones: the test command runs in one that is not UTC (scripts/test.sh).
  tzdata
  # References of the AI client benchmarks: Python's requests, and its Levenshtein ratio.
  python3-requests python3-levenshtein
  # The catalogue benchmark's reference of a first load: mutagen reading every file's tags.
  python3-mutagen
  # The player-process benchmark's reference player and its way to hide the main window from outside.
  mpv xdotool
  # The name matcher's training run (tools/training/train_matcher.py), and its benchmark's reference
  # (scikit-learn's MLPRegressor).
  python3-numpy python3-sklearn
)
# The JACK server with its dummy back end gives the audio tests a real-time paced device.
NO_RECOMMENDS=(jackd2)

missing=()
for p in "${PACKAGES[@]}" "${NO_RECOMMENDS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup-debian: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup-debian: installing them needs root, and sudo is not available; run these as root:" >&2
    echo "  echo 'jackd2 jackd/tweak_rt_limits boolean false' | debconf-set-selections" >&2
    echo "  apt-get update" >&2
    echo "  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "setup-debian: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks about real-time priority during installation; answer no (the same three commands are
# printed above for an account without root or sudo).
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
