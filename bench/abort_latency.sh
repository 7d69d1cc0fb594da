#!/usr/bin/env bash
# How soon Ctrl-C ends a large import, phase by phase: the map of
# bench/big_heights.sh (default 10801 x 10801) imported as an adaptive mesh
# at 1 % (2.33 M triangles) into OUTPUT (default .ply; .gltf builds its file
# in memory first). One run to its end gives the length of the import; then
# one run for each tenth of that length, and four in its last 1.2 s, is
# interrupted there (SIGINT, as Ctrl-C sends it), and the line says where
# the bar stood (its phase and percent) and how long the process took to end
# after the signal.
#
#   bench/abort_latency.sh [BUILD_DIR] [SIDE] [OUTPUT_ENDING]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
side=${2:-10801}
ending=${3:-ply}
tif=$("$root/bench/big_heights.sh" "$side")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cmd=("$build/bin/terravane" object "$tif" -o "$out/mesh.$ending" --mesh-type adaptive --max-error 0
     --density 1 --progress)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# The bar's last drawing: its percent and phase.
bar_state() { tr '\r' '\n' <"$1" | grep '^\[' | tail -n 1 | awk '{print $2, $3}'; }

start=$(now_ms)
"${cmd[@]}" >/dev/null 2>"$out/whole.err"
total=$(( $(now_ms) - start ))
echo "$tif: $side x $side, adaptive 1 % into .$ending: $total ms uninterrupted"
printf '%-8s %-9s %-10s %s\n' "at ms" "bar" "phase" "ended after"
# Each tenth's middle, then the last second more closely: handing the mesh
# over and writing the file take the end of a large import.
delays=()
for tenth in 05 15 25 35 45 55 65 75 85 95; do delays+=($(( total * 10#$tenth / 100 ))); done
for before_end in 1200 900 600 300; do [ "$total" -gt "$before_end" ] && delays+=($(( total - before_end ))); done
for delay in "${delays[@]}"; do
  "${cmd[@]}" >/dev/null 2>"$out/run.err" &
  pid=$!
  sleep "$(awk -v d="$delay" 'BEGIN { printf "%.3f", d / 1000 }')"
  read -r percent phase < <(bar_state "$out/run.err") || true
  signalled=$(now_ms)
  kill -INT "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  ended=$(( $(now_ms) - signalled ))
  printf '%-8s %-9s %-10s %d ms (exit %d)\n' "$delay" "${percent:-?}" "${phase:-?}" "$ended" "$status"
done
