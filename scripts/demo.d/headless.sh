# shellcheck shell=bash
# The command-line path of the demo: the same flow as the window, through the
# launcher's modes, each started by the bootstrap. Sourced by scripts/demo.

# Runs the bootstrap (which hands every argument to the installed launcher) with
# the demo's state and server plus "$@", prints the launcher's answer and keeps it
# in $answer. The command substitution also waits for a launcher that the bootstrap
# did not wait for, since the launcher holds the same output pipe.
run_mode() {
  echo
  echo "\$ pellmora_bootstrap --state $state --url $server_url --allow-local-http $*"
  if ! answer="$("$bootstrap" --state "$state" --url "$server_url" --allow-local-http "$@")"; then
    echo "demo: pellmora_bootstrap $* failed" >&2
    exit 1
  fi
  if [ -z "$answer" ]; then
    echo "demo: the launcher gave no answer to $*" >&2
    exit 1
  fi
  printf '%s\n' "$answer"
}

# Object downloads the server has answered since its log had $1 lines.
objects_fetched_since() {
  tail -n "+$(($1 + 1))" "$server_log" | grep -c '"route": "/objects/' || true
}

# What the launcher's "JOUER" button does, done by hand: start the installed game
# from its release folder with the game command line and a play-session report path
# under the state directory, where the statistics flush picks it up.
play_installed_game() {
  local revision release session
  revision="$(manifest_value "$state/current.json" revision)"
  release="$state/releases/$revision"
  session="$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')"
  echo
  echo "\$ (cd releases/$revision && ./pellmora.exe --root ... --save .../progression.json --performance-report .../telemetry/sessions/$session.json)"
  (cd "$release" && env -u DISPLAY -u WAYLAND_DISPLAY ./pellmora.exe --root "$release" \
      --save "$state/progression.json" \
      --performance-report "$state/telemetry/sessions/$session.json")
}

show_statistics() {
  local profiles events
  profiles="$(find "$statistics/profiles" -name '*.json' 2>/dev/null | wc -l)"
  events="$(find "$statistics/events" -name '*.json' 2>/dev/null | wc -l)"
  echo "demo: the statistics server stored $profiles machine profile(s) and $events event(s) in $statistics:"
  local event
  for event in "$statistics"/events/*.json; do
    [ -e "$event" ] || continue
    python3 - "$event" <<'PY'
import json, sys
event = json.load(open(sys.argv[1]))
report = event.get("report", {})
samples = report.get("samples", [])
print("  %s event, session %s…, %s frames (%s), %d sample(s)" % (
    event.get("kind"), str(event.get("session", ""))[:12], report.get("frames"),
    report.get("mode"), len(samples)))
PY
  done
}

run_headless() {
  echo
  echo "== 1. Install the game through the bootstrap and the launcher"
  run_mode --install
  run_mode --download-status

  echo
  echo "== 2. Play: the game dives, times its frames and writes its performance report"
  play_installed_game

  echo
  echo "== 3. Hand the statistics to the server"
  run_mode --telemetry-flush
  show_statistics

  echo
  echo "== 4. A new release of the game appears on the server"
  offer_update
  run_mode --check
  local log_lines
  log_lines="$(wc -l <"$server_log")"
  run_mode --install
  echo "demo: the update downloaded $(objects_fetched_since "$log_lines") object(s); unchanged files came from the local object store."
  run_mode --download-status

  echo
  echo "demo: done. Installed game revision $(manifest_value "$state/current.json" revision)."
  echo "demo: server tree $server_tree, launcher state $state, statistics $statistics."
}
