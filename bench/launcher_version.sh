#!/usr/bin/env bash
# Start-up cost of the launcher's quickest answer. "--launcher-version" is answered
# before any state directory, SDL call, lock or network, so this measures what every
# run pays to load the program. Goal: a mean under 20 ms.
#
#   bench/launcher_version.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
launcher="$build/launcher-dir/pellmora_launcher.exe"
[ -x "$launcher" ] || { echo "no launcher at $launcher (build first)" >&2; exit 2; }

# A private home: the answer must not need one, and nothing may reach the real one.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share"

hyperfine --shell=none --warmup 20 --runs 300 --export-json "$scratch/result.json" \
  "$launcher --launcher-version"

[ ! -e "$HOME" ] || { echo "FAIL: the version answer created $HOME" >&2; exit 1; }
python3 - "$scratch/result.json" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))["results"][0]
mean_ms = result["mean"] * 1000
median_ms = result["median"] * 1000
verdict = "PASS" if mean_ms < 20 else "FAIL"
print(f"{verdict}: mean {mean_ms:.1f} ms, median {median_ms:.1f} ms (goal: mean under 20 ms)")
sys.exit(0 if verdict == "PASS" else 1)
PY
