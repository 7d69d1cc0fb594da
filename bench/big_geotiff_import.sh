#!/usr/bin/env bash
# The largest map we promise to import: a generated SIDE x SIDE float
# GeoTIFF (default 20001 x 20001, 400 M samples, tiled and deflated) imported
# as an adaptive mesh at the panel's least density (1 %: 8 M triangles at
# the default size), with the time and the peak memory of the whole process,
# against the memory its samples take.
#
#   bench/big_geotiff_import.sh [BUILD_DIR] [SIDE] [DENSITY_PERCENT]
#
# The map is bench/big_heights.sh's float relief, made once into
# $TERRAVANE_BIG_MAPS (default /tmp/terravane-big).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
side=${2:-20001}
density=${3:-1}
maps=${TERRAVANE_BIG_MAPS:-/tmp/terravane-big}
tif=$("$root/bench/big_heights.sh" "$side" float)

samples_mb=$(( side * side * 4 / 1048576 ))
echo "$tif: $side x $side float samples ($samples_mb MiB), adaptive at density $density %"
/usr/bin/time -f "wall %e s, peak memory %M KiB" \
  "$build/bin/terravane" object "$tif" -o "$maps/relief_$side.ply" --mesh-type adaptive --max-error 0 \
  --density "$density" --no-progress
rm -f "$maps/relief_$side.ply"
