#!/bin/sh
# The graphics layer against plain OpenGL, run twice with the same benchmark:
# on llvmpipe, where rasterising hides most of the layer's own cost, and on
# Mesa's no-op driver (GALLIUM_NOOP=1), where the driver does almost nothing
# and what is left is the calls' own cost. Prints the layer / plain ratio of
# the median times of each run.
#
#   bench/graphics_layer_noop.sh [build folder]    (default: build; a Release build gives the figures that count)
set -eu

build=${1:-build}
bench="$build/bench/bench_graphics_layer"
if [ ! -x "$bench" ]; then
  echo "no $bench: configure with -DBUILD_BENCHMARKS=ON and build bench_graphics_layer" >&2
  exit 1
fi

run() {
  # $1: the driver's name for the report; the rest: variables for the run.
  name=$1
  shift
  env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 "$@" "$bench" \
    --benchmark_filter='^BM_(LayerBatches|PlainGlBatches)$' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, -v driver="$name" '
      $1 ~ /BM_LayerBatches_median/ { layerReal = $3; layerCpu = $4 }
      $1 ~ /BM_PlainGlBatches_median/ { plainReal = $3; plainCpu = $4 }
      END {
        if (!plainReal || !plainCpu) { print driver ": no result"; exit 1 }
        printf "%-9s layer %7.2f ms (cpu %7.2f)  plain GL %7.2f ms (cpu %7.2f)  ratio %.2fx (cpu %.2fx)\n",
               driver, layerReal, layerCpu, plainReal, plainCpu, layerReal / plainReal, layerCpu / plainCpu
      }'
}

run llvmpipe
run no-op GALLIUM_NOOP=1
