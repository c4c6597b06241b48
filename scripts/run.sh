#!/usr/bin/env bash
# Builds ZeltoPlayer in Release and starts it. Without a back end of its own (no back-end settings
# file), it starts the stand-in back end (zelto-standin: a stand-in, not the product's back end) with its
# own MariaDB on its default data folder, points the player at it through a settings file of this run,
# and stops it when the player ends or on Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."

STANDIN_SAYS="run: stand-in (not the product's back end):"

usage() {
  cat <<'TEXT'
Usage: ./scripts/run.sh [arguments for ZeltoPlayer]
       ./scripts/run.sh --add-account
       ./scripts/run.sh --add-venue --name NAME [--lat DEGREES --lon DEGREES]
       ./scripts/run.sh --add-book --name NAME [--venue ID] [--owner NICKNAME]
       ./scripts/run.sh --list-venues
       ./scripts/run.sh --help

Installs the Debian packages the build needs (scripts/setup-debian.sh), builds in Release in
build/release the programs (ZeltoPlayer, ZeltoVis), the stand-in back end (zelto-standin), the native
libraries and the data the programs ship, and starts build/release/bin/ZeltoPlayer with the given
arguments. It exits with the program's status.

  --add-account   adds an account to the stand-in back end (e-mail, nickname, password; asked on a
                  terminal with the password not shown, else read from standard input one a line)
  --add-venue     adds a venue to the stand-in back end and prints its id (where the product sends
                  you to its web site); --lat and --lon place it for the nearby venues
  --add-book      adds a song book and prints its id: --venue ID lets a show at that venue offer
                  it, --owner NICKNAME (or e-mail) makes it that DJ's book
  --list-venues   every venue of the stand-in back end with its id and its books
  --help          this text, then ZeltoPlayer's own options (once it is built)

The back end: with --offline or --smoke-test, or when the back-end settings file exists
($ZELTO_BACKEND_INI, else $XDG_CONFIG_HOME/ZeltoPlayer/backend.ini), no back end is started. Otherwise
the stand-in back end (not the product's back end) is started on its default data folder
($XDG_DATA_HOME/ZeltoPlayer/standin) with its own MariaDB, and stopped with the player. Before its first
account exists, the account is asked for on a terminal.
A smoke test on a computer without a sound device gets a JACK dummy server of its own.
ZELTO_VSYNC_PORT (the display link's port) is set to a free high port unless it is set already.
ZELTO_RUN_BIN=<folder> starts the programs of that folder instead of building (for the tests).
TEXT
}

if [ -n "${ZELTO_RUN_BIN:-}" ]; then
  BIN="$(cd "$ZELTO_RUN_BIN" && pwd)"
else
  BIN="$PWD/build/release/bin"
fi

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  usage
  if [ -x "$BIN/ZeltoPlayer" ]; then
    echo
    echo "ZeltoPlayer's options:"
    "$BIN/ZeltoPlayer" --help
  else
    echo
    echo "ZeltoPlayer's options: run ./scripts/run.sh once to build it, then ./scripts/run.sh --help."
  fi
  exit 0
fi

if [ -z "${ZELTO_RUN_BIN:-}" ]; then
  ./scripts/setup-debian.sh
  source ./scripts/build-env.sh
  cmake --preset release >/dev/null
  targets=(ZeltoPlayer ZeltoVis zelto-standin zelto-songbook-upgrade zelto_shipped_data)
  for t in ZeltoWinCap ZeltoLocate; do
    if cmake --build --preset release --target help | grep -q "^$t:"; then targets+=("$t"); fi
  done
  cmake --build --preset release --target "${targets[@]}" -j "$(nproc)"
fi

# The display link's port: 920 needs privileges, so a free high one unless the caller chose.
if [ -z "${ZELTO_VSYNC_PORT:-}" ]; then
  ZELTO_VSYNC_PORT="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null || echo 47920)"
  export ZELTO_VSYNC_PORT
fi

# Adds one account: on a terminal the answers are asked for (the password not shown); otherwise they are
# read from standard input, one a line. They reach the stand-in on its standard input only.
add_account() {
  local email nick password
  if [ -t 0 ]; then
    read -r -p "E-mail: " email
    read -r -p "Nickname: " nick
    read -r -s -p "Password: " password
    echo
  else
    IFS= read -r email || true
    IFS= read -r nick || true
    IFS= read -r password || true
  fi
  if [ -z "$email" ] || [ -z "$nick" ] || [ -z "$password" ]; then
    echo "$STANDIN_SAYS an account needs an e-mail, a nickname and a password" >&2
    return 1
  fi
  printf '%s\n%s\n%s\n' "$email" "$nick" "$password" | "$BIN/zelto-standin" --add-account
}

# The song book's database on the stand-in: zelto-songbook-upgrade brings it to the newest schema (on a
# new database, all of it: well under a minute). A new database seeds its administrator, user 1: the first
# account's e-mail address, with a one-time password the stand-in then replaces with the account's own
# when it moves the accounts that waited for the schema into it. Without an account nothing is made yet.
songbook_schema() {
  local first admin log rc=0
  first="$("$BIN/zelto-standin" --list-accounts 2>/dev/null | head -n 1 || true)"
  admin="$(printf '%s' "$first" | cut -f 2)"
  if [ -z "$admin" ] || [ "$admin" = "$first" ]; then
    echo "$STANDIN_SAYS no account yet, so no song-book database yet; add one with ./scripts/run.sh --add-account"
    return 0
  fi
  log="$run_ini.upgrade"
  # The venues are there once the song book's database is: without it, this run makes it (first start).
  local made=0
  "$BIN/zelto-standin" --list-venues >/dev/null 2>&1 || made=1
  echo "$STANDIN_SAYS the song book's database: bringing it to the newest schema"
  head -c 32 /dev/urandom | base64 | tr -d '\n=' |
    "$BIN/zelto-songbook-upgrade" --backend-ini "$run_ini" --admin-email "$admin" >"$log" 2>&1 || rc=$?
  if [ "$rc" != 0 ]; then
    echo "$STANDIN_SAYS the song book's database could not be brought up to date:" >&2
    tail -n 20 "$log" | sed "s/^/$STANDIN_SAYS   /" >&2
    rm -f "$log"
    return 1
  fi
  echo "$STANDIN_SAYS the song book's database: $(tail -n 1 "$log" | sed 's/^[A-Za-z]*@[0-9A-Fa-f]*: //')"
  rm -f "$log"
  # The accounts made before the schema move into it (the stand-in does that when it opens its database).
  "$BIN/zelto-standin" --list-accounts >/dev/null 2>&1 || true
  if [ "$made" = 1 ]; then
    echo "$STANDIN_SAYS its sample venues have no song book: a show uses the book of your karaoke folder"
    echo "$STANDIN_SAYS (chosen at the first start), or a book added where the product sends you to its web site:"
    echo "$STANDIN_SAYS   ./scripts/run.sh --add-venue --name NAME [--lat DEGREES --lon DEGREES]"
    echo "$STANDIN_SAYS   ./scripts/run.sh --add-book --name NAME --venue ID [--owner NICKNAME]"
    echo "$STANDIN_SAYS   (./scripts/run.sh --list-venues shows the venues' ids; zelto-standin --help tells more)"
  fi
}

if [ "${1:-}" = "--add-account" ]; then
  add_account
  exit $?
fi
case "${1:-}" in
  --add-venue | --add-book | --list-venues) exec "$BIN/zelto-standin" "$@" ;;
esac

backend_ini="${ZELTO_BACKEND_INI:-${XDG_CONFIG_HOME:-$HOME/.config}/ZeltoPlayer/backend.ini}"
start_backend=1
case "${1:-}" in
  --offline | --smoke-test) start_backend=0 ;;
esac
if [ "$start_backend" = 1 ] && [ -e "$backend_ini" ]; then
  start_backend=0
fi

standin_pid=""
jack_pid=""
run_ini=""
cleanup() {
  if [ -n "$standin_pid" ]; then
    echo "$STANDIN_SAYS stopping it and its MariaDB"
    kill -TERM "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
    standin_pid=""
  fi
  if [ -n "$run_ini" ]; then
    rm -f "$run_ini"
    run_ini=""
  fi
  if [ -n "$jack_pid" ]; then
    kill "$jack_pid" 2>/dev/null || true
    wait "$jack_pid" 2>/dev/null || true
    jack_pid=""
  fi
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

# A smoke test without a sound device: a JACK dummy server of its own, as the test services start one.
if [ "${1:-}" = "--smoke-test" ] && [ -z "${JACK_DEFAULT_SERVER:-}" ] && [ ! -e "$HOME/.asoundrc" ] &&
  { [ ! -r /proc/asound/cards ] || grep -q "no soundcards" /proc/asound/cards; }; then
  if command -v jackd >/dev/null 2>&1; then
    export JACK_NO_AUDIO_RESERVATION=1
    export JACK_DEFAULT_SERVER="zelto-run-$$"
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 >/dev/null 2>&1 &
    jack_pid=$!
    if ! jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 60 >/dev/null 2>&1; then
      echo "run: no sound device, and the JACK dummy server did not start" >&2
    else
      echo "run: no sound device: the smoke test plays into a JACK dummy server of its own"
    fi
  else
    echo "run: no sound device and no jackd: the smoke test will find no audio output" >&2
  fi
fi

if [ "$start_backend" = 1 ]; then
  # The first account, before the stand-in serves (its data folder admits one stand-in at a time).
  accounts="$("$BIN/zelto-standin" --list-accounts 2>/dev/null || true)"
  if ! printf '%s\n' "$accounts" | grep -q "$(printf '\t')"; then
    if [ -t 0 ]; then
      echo "$STANDIN_SAYS no account yet; the first one:"
      add_account || echo "$STANDIN_SAYS no account added; add one with ./scripts/run.sh --add-account" >&2
    else
      echo "$STANDIN_SAYS no account yet; add one with ./scripts/run.sh --add-account"
    fi
  fi
  run_dir="${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}"
  run_ini="$(mktemp "$run_dir/zelto-run-backend.XXXXXX")"
  rm -f "$run_ini"
  echo "$STANDIN_SAYS starting it with its own MariaDB (first start: a minute at most)"
  "$BIN/zelto-standin" --write-backend-ini "$run_ini" </dev/null >"$run_ini.log" 2>&1 &
  standin_pid=$!
  until [ -s "$run_ini" ]; do
    if ! kill -0 "$standin_pid" 2>/dev/null; then
      wait "$standin_pid" 2>/dev/null || true
      standin_pid=""
      echo "$STANDIN_SAYS it did not start:" >&2
      cat "$run_ini.log" >&2 || true
      rm -f "$run_ini.log"
      exit 1
    fi
    sleep 0.2
  done
  rm -f "$run_ini.log"
  echo "$STANDIN_SAYS serving"
  songbook_schema || exit 1
  echo "$STANDIN_SAYS the player signs in against it"
  export ZELTO_BACKEND_INI="$run_ini"
fi

rc=0
"$BIN/ZeltoPlayer" "$@" || rc=$?
exit "$rc"
