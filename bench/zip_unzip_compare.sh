#!/bin/sh
# Reads one large deflated ZIP archive with the player's ZIP source (the
# benchmark, which also makes the archive) and with `unzip -p`, in one run,
# so the two rates can be compared.
#
#   bench/zip_unzip_compare.sh [build folder]    (default: build)
#   VARNEL_ZIP_BENCH_MB=64 bench/zip_unzip_compare.sh build-release
set -eu

build=${1:-build}
bench="$build/bench/bench_zip_archive"
if [ ! -x "$bench" ]; then
  echo "no $bench: configure with -DBUILD_BENCHMARKS=ON and build bench_zip_archive" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/varnel_zip_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
archive="$work/bench.zip"

echo "== player ZIP source"
VARNEL_ZIP_BENCH_ARCHIVE="$archive" "$bench" --benchmark_counters_tabular=true

if ! command -v unzip >/dev/null 2>&1; then
  echo "unzip is not installed: no comparison" >&2
  exit 0
fi

# The uncompressed total, from the archive's own listing.
bytes=$(unzip -l "$archive" | tail -n 1 | awk '{print $1}')
echo "== unzip -p ($bytes bytes uncompressed)"
runs=3
best=999999
i=0
while [ $i -lt $runs ]; do
  start=$(date +%s.%N)
  unzip -p "$archive" > /dev/null
  end=$(date +%s.%N)
  seconds=$(echo "$start $end" | awk '{printf "%.6f", $2 - $1}')
  best=$(echo "$best $seconds" | awk '{ if ($2 < $1) print $2; else print $1 }')
  i=$((i + 1))
done
echo "$bytes $best" | awk '{printf "unzip -p: best of '"$runs"' runs %.3f s, %.1f MB/s\n", $2, $1 / 1048576 / $2}'
