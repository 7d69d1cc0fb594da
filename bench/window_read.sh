#!/usr/bin/env bash
# What a window of a large GeoTIFF costs against the whole map: a generated
# SIDE x SIDE map of 16-bit integers (default 10801 x 10801, the size of a
# 1/3 arc-second USGS tile), tiled 256 x 256 and deflated with the horizontal
# predictor as GDAL writes it, imported as an image whole and through a
# window of WINDOW x WINDOW samples (default 2000) that gdal_translate -of VRT
# -srcwin cuts from its middle. For each, the bytes the import's process read
# from files (the kernel's rchar, which counts every read, cached or not) and
# the wall time.
#
#   bench/window_read.sh [BUILD_DIR] [SIDE] [WINDOW]
#
# The map is made once into $TERRAVANE_BIG_MAPS (default /tmp/terravane-big):
# smooth generated relief (numpy) written through gdal_translate (Debian's
# gdal-bin and python3-numpy, installed when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
side=${2:-10801}
window=${3:-2000}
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
vrt=$maps/heights_${side}_window_$window.vrt
start=$(( (side - window) / 2 ))
gdal_translate -q -of VRT -srcwin "$start" "$start" "$window" "$window" "$tif" "$vrt"

# Bytes read by a command and its children: a reaped child's reads are added
# to the shell that waited for it.
measure() {
  bash -c 'before=$(awk "/^rchar/ {print \$2}" /proc/$$/io)
           start=$(date +%s%N)
           "$@" >/dev/null
           end=$(date +%s%N)
           after=$(awk "/^rchar/ {print \$2}" /proc/$$/io)
           echo "$(( after - before )) $(( (end - start) / 1000000 ))"' _ "$@"
}

file_bytes=$(stat -c %s "$tif")
echo "$tif: $side x $side 16-bit samples, $file_bytes bytes"
for what in whole window; do
  input=$tif
  [ "$what" = window ] && input=$vrt
  read -r bytes ms < <(measure "$build/bin/terravane" image "$input" -o "$maps/out.pfm" --no-progress)
  awk -v w="$what" -v b="$bytes" -v f="$file_bytes" -v t="$ms" \
    'BEGIN { printf "%-7s read %13d bytes (%.4f of the file), %6d ms\n", w, b, b / f, t }'
done
rm -f "$maps/out.pfm"
