# Sourced by test.sh: starts and stops the local services the tests use.
# The JACK dummy back end gives a real-time paced audio device without a sound card.
start_test_services() {
  if command -v jackd >/dev/null 2>&1 && [ -z "${ZELTO_NO_JACK:-}" ]; then
    export JACK_NO_AUDIO_RESERVATION=1
    jackd --no-realtime -d dummy -r 44100 >/tmp/zelto-jackd.log 2>&1 &
    ZELTO_JACKD_PID=$!
    sleep 1
  fi
}
stop_test_services() {
  if [ -n "${ZELTO_JACKD_PID:-}" ]; then
    kill "$ZELTO_JACKD_PID" 2>/dev/null || true
    wait "$ZELTO_JACKD_PID" 2>/dev/null || true
  fi
}
