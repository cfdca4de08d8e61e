#!/usr/bin/env bash
# Times our SHA-256 of a file against `openssl dgst -sha256` on the same 256 MiB file
# and prints the ratio of the medians (robust against a busy machine); fails when
# ours is more than 10% slower.
# Usage: bench/sha256_vs_openssl.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
ours="$build/bench/bench_sha256_bench"
[ -x "$ours" ] || { echo "missing $ours: build the target bench_sha256_bench first" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sample="$work/sample.bin"
head -c $((256 << 20)) /dev/urandom > "$sample"

expected="$(openssl dgst -sha256 -r "$sample" | cut -d' ' -f1)"
actual="$("$ours" --hash "$sample")"
if [ "$expected" != "$actual" ]; then
  echo "digests differ: ours $actual, openssl $expected" >&2
  exit 1
fi

hyperfine --warmup 2 --runs 15 --export-json "$work/times.json" \
  --command-name ours "$ours --hash $sample" \
  --command-name openssl "openssl dgst -sha256 $sample"

python3 - "$work/times.json" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, openssl = runs["ours"], runs["openssl"]
ratio = ours["median"] / openssl["median"]
print(f"median: ours {ours['median'] * 1000:.1f} ms, openssl {openssl['median'] * 1000:.1f} ms; "
      f"user CPU: ours {ours['user'] * 1000:.1f} ms, openssl {openssl['user'] * 1000:.1f} ms; "
      f"ratio {ratio:.3f}")
sys.exit(0 if ratio <= 1.10 else 1)
PY
