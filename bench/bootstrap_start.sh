#!/usr/bin/env bash
# A bootstrap start that finds an intact launcher release hashes every file of that
# release; this times such a start against sha256sum over the same files, side by
# side, and fails when the bootstrap takes 1.5 times as long or more.
#
#   bench/bootstrap_start.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bootstrap="$(realpath "$build/bootstrap-dir/pellmora_bootstrap")"
limit=1.5

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Never the real home folder, and no error box on a display.
export HOME="$work/home" XDG_DATA_HOME="$work/data"
unset DISPLAY WAYLAND_DISPLAY
state="$work/state"

# The first run installs the release. "--help" is not a waiting option, so each
# timed start returns once the launcher is started; the launcher prints its usage
# and ends on its own.
"$bootstrap" --state "$state" --help >/dev/null
release="$(echo "$state"/launcher/releases/*)"
mapfile -t files < <(cd "$release" && find . -type f ! -name manifest.json | sort)

# The pause before each run lets the launcher of the previous start finish, so it
# does not compete with the next measurement.
hyperfine -N --warmup 3 --runs 30 --prepare "sleep 0.3" --export-json "$work/times.json" \
  --command-name "bootstrap start (intact release)" "$bootstrap --state $state --help" \
  --command-name "sha256sum of the release files" "sha256sum ${files[*]/#/$release/}"

python3 - "$work/times.json" "$limit" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
bootstrap, hashing = (r["mean"] for r in results)
ratio = bootstrap / hashing
limit = float(sys.argv[2])
print(f"bootstrap {bootstrap * 1000:.1f} ms, sha256sum {hashing * 1000:.1f} ms, ratio {ratio:.2f} (limit {limit})")
sys.exit(0 if ratio < limit else 1)
PY
