# shellcheck shell=bash
# Publishing the demo releases into the server tree. Sourced by scripts/demo.

game_current="$server_tree/current/windows-x64.json"
game_update="$staging/game-update.json"   # the second release's manifest, offered later

manifest_value() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1" "$2"
}

publish() {
  "$publish_tool" --tree "$server_tree" "$@"
}

# Revision 1 of the game, the launcher release, and revision 2 of the game, whose
# objects are on the server but whose manifest stays aside until offer_update.
publish_releases() {
  echo "demo: publishing the demo game (two releases) and the launcher into $server_tree"
  cp -a "$game_release" "$staging/game-1"
  cp -a "$game_release" "$staging/game-2"
  # The second release changes one data file only: an update then fetches one object.
  cp -a "$project/tools/demo_game/update/." "$staging/game-2/"

  local game_options=(--component game --executable pellmora.exe
                      --capability rendering-statistics-v1)
  publish --source "$staging/game-2" "${game_options[@]}" >"$game_update"
  publish --source "$staging/game-1" "${game_options[@]}" >/dev/null
  # The revision and commit of the launcher release the bootstrap carries, so the
  # launcher finds itself up to date instead of updating itself at once.
  publish --source "$launcher_release" --component launcher --executable pellmora_launcher.exe \
          --revision "$(manifest_value "$launcher_manifest" revision)" \
          --commit "$(manifest_value "$launcher_manifest" commit)" >/dev/null
  echo "demo: game revision $(manifest_value "$game_current" revision) is current;" \
       "revision $(manifest_value "$game_update" revision) waits for scripts/demo --update"
}

offer_update() {
  if [ ! -f "$game_update" ] || [ ! -d "$server_tree/current" ]; then
    echo "demo: no demo tree in $work; run scripts/demo first." >&2
    exit 1
  fi
  # Replaced whole, so the server never serves half a manifest.
  cp "$game_update" "$game_current.tmp"
  mv -f "$game_current.tmp" "$game_current"
  echo "demo: game revision $(manifest_value "$game_current" revision) is now current."
}
