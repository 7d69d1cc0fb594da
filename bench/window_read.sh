#!/usr/bin/env bash
# What a window of a large GeoTIFF costs against the whole map: the
# generated SIDE x SIDE map of bench/big_heights.sh (default 10801 x 10801),
# imported as an image whole and through a
# window of WINDOW x WINDOW samples (default 2000) that gdal_translate -of VRT
# -srcwin cuts from its middle. For each, the bytes the import's process read
# from files (the kernel's rchar, which counts every read, cached or not) and
# the wall time.
#
#   bench/window_read.sh [BUILD_DIR] [SIDE] [WINDOW]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
side=${2:-10801}
window=${3:-2000}
maps=${TERRAVANE_BIG_MAPS:-/tmp/terravane-big}
tif=$("$root/bench/big_heights.sh" "$side")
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
