# shellcheck shell=bash
# The window path of the demo: the bootstrap installs the launcher and opens its
# window, where the player installs, updates and starts the game. Sourced by
# scripts/demo.

# The process holding the launcher's single-instance lock on the demo state, read
# from the kernel's lock table so that looking never competes for the lock itself.
lock_holder() {
  local inode
  inode="$(stat -c %i "$state/launcher.lock" 2>/dev/null)" || return 0
  awk -v inode="$inode" '$2 == "FLOCK" { split($6, id, ":"); if (id[3] == inode) { print $5; exit } }' \
    /proc/locks
}

# Without a frame limit the bootstrap does not wait for the launcher, so the demo
# follows the launcher's lock instead: it waits for it to be taken, then released.
wait_for_launcher() {
  local tries=0
  while [ -z "$(lock_holder)" ]; do
    if [ "$tries" -ge 200 ]; then
      echo "demo: the launcher did not start (its messages are above)." >&2
      return 1
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  echo "demo: the launcher window is open. Press its primary button to install the game, then JOUER."
  echo "demo: to see an update, run in another terminal:  scripts/demo --update --work $work"
  echo "demo: (the launcher checks again every 30 s and whenever its window regains focus)"
  echo "demo: close the launcher window or press Ctrl-C here to stop the demo."
  while :; do
    while [ -n "$(lock_holder)" ]; do sleep 0.5; done
    # A launcher that has just updated itself restarts at once and takes the lock again.
    tries=0
    while [ -z "$(lock_holder)" ] && [ "$tries" -lt 30 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    [ -n "$(lock_holder)" ] || break
  done
  echo "demo: the launcher window is closed."
}

run_window() {
  local arguments=(--state "$state" --url "$server_url" --allow-local-http)
  [ -z "$frames" ] || arguments+=(--frames "$frames")
  arguments+=("${launcher_extra[@]}")
  echo "demo: \$ pellmora_bootstrap ${arguments[*]}"
  if [ -n "$frames" ]; then
    # A frame limit makes the bootstrap wait and return the launcher's exit code.
    local status=0
    "$bootstrap" "${arguments[@]}" || status=$?
    echo "demo: the launcher window closed after $frames frames (exit code $status)."
    return "$status"
  fi
  "$bootstrap" "${arguments[@]}"
  wait_for_launcher
}
