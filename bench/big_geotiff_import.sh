#!/usr/bin/env bash
# The largest map we promise to import: a generated SIDE x SIDE float
# GeoTIFF (default 20001 x 20001, 400 M samples, tiled and deflated) imported
# as an adaptive mesh at the panel's least density (1 %: 8 M triangles at
# the default size), with the time and the peak memory of the whole process,
# against the memory its samples take.
#
#   bench/big_geotiff_import.sh [BUILD_DIR] [SIDE] [DENSITY_PERCENT]
#
# The map is made once into $TERRAVANE_BIG_MAPS (default /tmp/terravane-big):
# smooth generated relief (numpy) written through GDAL's gdal_translate
# (Debian's gdal-bin and python3-numpy, installed when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
side=${2:-20001}
density=${3:-1}
maps=${TERRAVANE_BIG_MAPS:-/tmp/terravane-big}
mkdir -p "$maps"
tif=$maps/relief_$side.tif

"$root/scripts/setup" gdal-bin python3-numpy >&2
if [ ! -s "$tif" ]; then
  raw=$maps/relief_$side.f32
  /usr/bin/python3 - "$raw" "$side" <<'EOF'
import sys
import numpy as np
path, side = sys.argv[1], int(sys.argv[2])
# Octaves of smooth waves with a little noise: enough relief that the mesher
# has work everywhere. Written a band of rows at a time, in float32.
rng = np.random.default_rng(20001)
x = np.linspace(0.0, 1.0, side, dtype=np.float32)
waves = [(rng.uniform(2, 60), rng.uniform(2, 60), rng.uniform(0, 6.3), 1.0 / (k + 1)) for k in range(8)]
with open(path, "wb") as out:
    for top in range(0, side, 1024):
        y = x[top:top + 1024, None]
        band = np.zeros((y.shape[0], side), dtype=np.float32)
        for fx, fy, phase, weight in waves:
            band += np.float32(weight) * np.sin(fx * x[None, :] + phase) * np.cos(fy * y + phase)
        band += rng.normal(0.0, 0.002, band.shape).astype(np.float32)
        band.astype("<f4").tofile(out)
EOF
  printf 'ENVI\nsamples = %d\nlines = %d\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\ninterleave = bsq\nbyte order = 0\n' \
    "$side" "$side" >"${raw%.f32}.hdr"
  gdal_translate -q -of GTiff -co TILED=YES -co COMPRESS=DEFLATE -co BIGTIFF=IF_SAFER "$raw" "$tif"
  rm -f "$raw" "${raw%.f32}.hdr"
fi

samples_mb=$(( side * side * 4 / 1048576 ))
echo "$tif: $side x $side float samples ($samples_mb MiB), adaptive at density $density %"
/usr/bin/time -f "wall %e s, peak memory %M KiB" \
  "$build/bin/terravane" object "$tif" -o "$maps/relief_$side.ply" --mesh-type adaptive --max-error 0 \
  --density "$density" --no-progress
rm -f "$maps/relief_$side.ply"
