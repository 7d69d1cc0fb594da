#!/usr/bin/env bash
# A generated SIDE x SIDE map, tiled 256 x 256 and deflated as GDAL writes
# it; prints its path. Octaves of smooth waves with a little noise, so that
# the mesher has work everywhere. Two kinds:
#   int16  (default) heights in whole metres with the horizontal predictor:
#          what an SRTM-style tile compresses like (heights_SIDE.tif);
#   float  float relief of about +-1.5 (relief_SIDE.tif, BigTIFF when needed).
# Made once into $TERRAVANE_BIG_MAPS (default /tmp/terravane-big), written a
# band of rows at a time (numpy) through gdal_translate (Debian's gdal-bin
# and python3-numpy, installed when missing).
#
#   bench/big_heights.sh [SIDE] [int16|float]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
side=${1:-10801}
kind=${2:-int16}
maps=${TERRAVANE_BIG_MAPS:-/tmp/terravane-big}
mkdir -p "$maps"
case "$kind" in
  int16) tif=$maps/heights_$side.tif; envi_type=2; options=(-co PREDICTOR=2) ;;
  float) tif=$maps/relief_$side.tif; envi_type=4; options=(-co BIGTIFF=IF_SAFER) ;;
  *) echo "big_heights.sh: the kind is int16 or float" >&2; exit 2 ;;
esac

"$root/scripts/setup" gdal-bin python3-numpy >&2
if [ ! -s "$tif" ]; then
  raw=$maps/$(basename "$tif" .tif).raw
  /usr/bin/python3 - "$raw" "$side" "$kind" <<'EOF'
import sys
import numpy as np
path, side, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rng = np.random.default_rng(10801 if kind == "int16" else 20001)
x = np.linspace(0.0, 1.0, side, dtype=np.float32)
waves = [(rng.uniform(2, 60), rng.uniform(2, 60), rng.uniform(0, 6.3), 1.0 / (k + 1)) for k in range(8)]
with open(path, "wb") as out:
    for top in range(0, side, 1024):
        y = x[top:top + 1024, None]
        band = np.zeros((y.shape[0], side), dtype=np.float32)
        for fx, fy, phase, weight in waves:
            band += np.float32(weight) * np.sin(fx * x[None, :] + phase) * np.cos(fy * y + phase)
        if kind == "int16":
            band = 1200.0 + 400.0 * band + rng.normal(0.0, 1.0, band.shape).astype(np.float32)
            np.rint(band).astype("<i2").tofile(out)
        else:
            band += rng.normal(0.0, 0.002, band.shape).astype(np.float32)
            band.astype("<f4").tofile(out)
EOF
  printf 'ENVI\nsamples = %d\nlines = %d\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = %d\ninterleave = bsq\nbyte order = 0\n' \
    "$side" "$side" "$envi_type" >"${raw%.raw}.hdr"
  gdal_translate -q -of GTiff -co TILED=YES -co COMPRESS=DEFLATE "${options[@]}" "$raw" "$tif"
  rm -f "$raw" "${raw%.raw}.hdr"
fi
echo "$tif"
