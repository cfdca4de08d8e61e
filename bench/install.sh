#!/usr/bin/env bash
# Installs a 1 GiB game release (8 files of 128 MiB random bytes) from the local
# update server and compares it with the same work done by standard tools (curl of
# every object, sha256sum of each, cp into a release folder), both served by the same
# server. Prints and checks:
#   - the ratio of the median times, install / baseline (must be <= 1.25);
#   - the install's peak resident memory (/usr/bin/time -v; must be < 64 MiB);
#   - for an install stopped half-way and then resumed, the object bytes the server
#     sent in the resumed run (must equal the release size minus the bytes already
#     in the store).
# Usage: bench/install.sh [build folder]   (default: build; needs the targets
#        publish and bench_install). BENCH_WORK names the scratch folder's parent
#        (default /tmp; about 4 GiB are written there).
set -euo pipefail
cd "$(dirname "$0")/.."
project="$(pwd)"
build="${1:-build}"
tool="$build/bench/bench_install"
publish="$build/tools/publish/publish"
for program in "$tool" "$publish"; do
  [ -x "$program" ] || { echo "missing $program: build the targets bench_install and publish" >&2; exit 2; }
done
tool="$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")"

work="$(mktemp -d "${BENCH_WORK:-/tmp}/pellmora-bench-install.XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

size=$((128 << 20))
release_size=$((8 * size))
echo "writing the release: 8 files of 128 MiB"
mkdir -p "$work/release/data"
for file in pellmora.exe data/combat.json data/gameplay.json data/pack1.bin data/pack2.bin \
            data/pack3.bin data/pack4.bin data/pack5.bin; do
  head -c "$size" /dev/urandom > "$work/release/$file"
done
"$publish" --source "$work/release" --tree "$work/tree" --component game \
  --executable pellmora.exe > "$work/manifest.json"
rm -rf "$work/release"

python3 "$project/tools/update_server.py" --tree "$work/tree" --base /pellmora-desktop \
  --port-file "$work/port" >/dev/null &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "the update server did not start" >&2; exit 1; }
port="$(cat "$work/port")"
url="http://127.0.0.1:$port/pellmora-desktop"

# The baseline: the same fetch, verify and assemble steps with standard tools.
python3 - "$work/manifest.json" > "$work/objects.txt" <<'PY'
import json, sys
for entry in json.load(open(sys.argv[1]))["files"]:
    print(entry["sha256"], entry["path"])
PY
cat > "$work/baseline.sh" <<EOF
set -e
store="$work/baseline/objects"
release="$work/baseline/release"
mkdir -p "\$store" "\$release"
while read -r sha path; do
  curl -sf -o "\$store/\$sha" "$url/objects/\$sha"
  echo "\$sha  \$store/\$sha" | sha256sum -c --quiet -
  mkdir -p "\$(dirname "\$release/\$path")"
  cp "\$store/\$sha" "\$release/\$path"
done < "$work/objects.txt"
EOF

echo "timing the install and the baseline"
hyperfine --runs 3 --export-json "$work/times.json" \
  --prepare "rm -rf '$work/state' '$work/baseline'" \
  --command-name install "'$tool' --state '$work/state' --url '$url'" \
  --command-name baseline "bash '$work/baseline.sh'"

rm -rf "$work/state" "$work/baseline"
/usr/bin/time -v -o "$work/memory.txt" "$tool" --state "$work/state" --url "$url" > /dev/null
peak_kib="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/memory.txt")"

echo "stopping an install half-way, then resuming it"
rm -rf "$work/state"
# Past a file boundary, so that a partial object is resumed with a range request.
stopped="$("$tool" --state "$work/state" --url "$url" --stop-after $((release_size / 2 + 12345678)))"
on_disk="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["onDisk"])' "$stopped")"
curl -sf -X POST "http://127.0.0.1:$port/_control/reset" > /dev/null
"$tool" --state "$work/state" --url "$url" --manifest "$work/manifest.json" > /dev/null
sent="$(curl -sf "http://127.0.0.1:$port/_control/stats" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["bodyBytes"])')"

python3 - "$work/times.json" "$peak_kib" "$release_size" "$on_disk" "$sent" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
peak_kib, release, on_disk, sent = (int(x) for x in sys.argv[2:6])
install, baseline = runs["install"]["median"], runs["baseline"]["median"]
ratio = install / baseline
mib = 1 << 20
print(f"install median {install:.2f} s ({release / mib / install:.0f} MiB/s), "
      f"baseline median {baseline:.2f} s ({release / mib / baseline:.0f} MiB/s), ratio {ratio:.3f} (goal <= 1.25)")
print(f"install peak resident memory {peak_kib / 1024:.1f} MiB (goal < 64 MiB)")
print(f"resumed install: {on_disk} bytes already in the store, server sent {sent} bytes, "
      f"expected {release - on_disk}")
ok = ratio <= 1.25 and peak_kib < 64 * 1024 and sent == release - on_disk and 0 < on_disk < release
sys.exit(0 if ok else 1)
PY
