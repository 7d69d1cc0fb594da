#!/usr/bin/env bash
# A generated SIDE x SIDE map of 16-bit integers (default 10801 x 10801, the
# size of a 1/3 arc-second USGS tile), tiled 256 x 256 and deflated with the
# horizontal predictor as GDAL writes it; prints its path. Made once into
# $TERRAVANE_BIG_MAPS (default /tmp/terravane-big): smooth generated relief
# (numpy) in whole metres, written through gdal_translate (Debian's gdal-bin
# and python3-numpy, installed when missing).
#
#   bench/big_heights.sh [SIDE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
side=${1:-10801}
maps=${TERRAVANE_BIG_MAPS:-/tmp/terravane-big}
mkdir -p "$maps"
tif=$maps/heights_$side.tif

"$root/scripts/setup" gdal-bin python3-numpy >&2
if [ ! -s "$tif" ]; then
  raw=$maps/heights_$side.i16
  /usr/bin/python3 - "$raw" "$side" <<'EOF'
import sys
import numpy as np
path, side = sys.argv[1], int(sys.argv[2])
# Octaves of smooth waves in whole metres with a little noise, written a
# band of rows at a time: what an SRTM-style tile compresses like.
rng = np.random.default_rng(10801)
x = np.linspace(0.0, 1.0, side, dtype=np.float32)
waves = [(rng.uniform(2, 60), rng.uniform(2, 60), rng.uniform(0, 6.3), 1.0 / (k + 1)) for k in range(8)]
with open(path, "wb") as out:
    for top in range(0, side, 1024):
        y = x[top:top + 1024, None]
        band = np.zeros((y.shape[0], side), dtype=np.float32)
        for fx, fy, phase, weight in waves:
            band += np.float32(weight) * np.sin(fx * x[None, :] + phase) * np.cos(fy * y + phase)
        band = 1200.0 + 400.0 * band + rng.normal(0.0, 1.0, band.shape).astype(np.float32)
        np.rint(band).astype("<i2").tofile(out)
EOF
  printf 'ENVI\nsamples = %d\nlines = %d\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 2\ninterleave = bsq\nbyte order = 0\n' \
    "$side" "$side" >"${raw%.i16}.hdr"
  gdal_translate -q -of GTiff -co TILED=YES -co COMPRESS=DEFLATE -co PREDICTOR=2 "$raw" "$tif"
  rm -f "$raw" "${raw%.i16}.hdr"
fi
echo "$tif"
