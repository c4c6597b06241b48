# Sourced by test.sh: starts and stops the local services the tests use.
#
# The JACK dummy back end gives a real-time paced audio device without a sound card. Each run starts a
# server of its own name (JACK_DEFAULT_SERVER, which every JACK client, PortAudio's included, reads), so
# two test runs on one machine neither share nor stop each other's server. Its log goes into the build
# folder given as the first argument.
start_test_services() {
  local logdir="${1:-build}"
  if command -v jackd >/dev/null 2>&1 && [ -z "${ZELTO_NO_JACK:-}" ]; then
    export JACK_NO_AUDIO_RESERVATION=1
    export JACK_DEFAULT_SERVER="zelto-test-$$"
    mkdir -p "$logdir"
    ZELTO_JACKD_LOG="$logdir/jackd.log"
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 >"$ZELTO_JACKD_LOG" 2>&1 &
    ZELTO_JACKD_PID=$!
    # Ready once a client can connect; a server that ends or stays unreachable for a minute is
    # reported and the audio tests that need a device skip.
    if ! jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 60 >/dev/null 2>&1; then
      echo "test-services: the JACK server did not start; see $ZELTO_JACKD_LOG" >&2
      stop_test_services
    fi
  fi
}
stop_test_services() {
  if [ -n "${ZELTO_JACKD_PID:-}" ]; then
    kill "$ZELTO_JACKD_PID" 2>/dev/null || true
    wait "$ZELTO_JACKD_PID" 2>/dev/null || true
    ZELTO_JACKD_PID=""
  fi
}
