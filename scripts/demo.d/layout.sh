# shellcheck shell=bash
# Where the demo keeps its files and finds the built programs. Sourced by scripts/demo.

server_tree="$work/server"            # what the update server serves under /pellmora-desktop
server_base="/pellmora-desktop"
state="$work/state"                   # the launcher's state directory ("--state")
home="$work/home"                     # HOME and XDG folders of every program the demo runs
statistics="$work/statistics"         # what the statistics routes received
staging="$work/releases"              # the release folders before publishing
server_log="$work/server.log"

game_release="$build/demo-game"
publish_tool="$build/tools/publish/publish"
launcher_release="$build/launcher-release"
launcher_manifest="$build/launcher-release.json"   # the release the bootstrap carries
bootstrap="$build/bootstrap-dir/pellmora_bootstrap"
update_server="$project/tools/update_server.py"

check_programs() {
  local missing=0 path
  for path in "$game_release/pellmora.exe" "$publish_tool" "$launcher_release/pellmora_launcher.exe" "$launcher_manifest" \
              "$bootstrap" "$update_server"; do
    if [ ! -e "$path" ]; then
      echo "demo: $path is missing; build the project first (scripts/setup)." >&2
      missing=1
    fi
  done
  [ "$missing" -eq 0 ]
}

fresh_work_folders() {
  rm -rf "$server_tree" "$state" "$home" "$statistics" "$staging" "$server_log"
  mkdir -p "$server_tree" "$state" "$home/.local/share" "$home/.config" "$home/Desktop" \
           "$statistics" "$staging"
  export HOME="$home"
  export XDG_DATA_HOME="$home/.local/share"
  export XDG_CONFIG_HOME="$home/.config"
  export XDG_CACHE_HOME="$home/.cache"
  # Without one, SDL's display probe complains on every start.
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$home/.runtime"
    export XDG_RUNTIME_DIR="$home/.runtime"
  fi
}
