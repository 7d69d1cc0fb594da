#!/usr/bin/env bash
# terravane's .glb and .gltf files checked by the Khronos glTF validator:
# plain, with a draped picture (embedded in the .glb, named beside the
# .gltf), and closed with --solid. Skipped (status 77) when node or the
# validator (scripts/setup installs it in build-tools/) is absent, unless
# TERRAVANE_REQUIRE_GLTF_VALIDATOR is set (CI sets it): then that fails.
#   tests/gltf_check.sh TERRAVANE SOURCE_DIR WORK_DIR
set -euo pipefail
terravane=$1 source=$2 work=$3
missing=77
[ -n "${TERRAVANE_REQUIRE_GLTF_VALIDATOR:-}" ] && missing=1
command -v node >/dev/null 2>&1 || { echo "node is not installed, so the glTF validator cannot run"; exit $missing; }
rm -rf "$work"
mkdir -p "$work/pictures" "$work/meshes"
map=$source/examples/N46E008.hgt
"$terravane" image "$map" -o "$work/pictures/ortho map.png" --as grey-8bit >/dev/null
files=()
for ending in glb gltf; do
  for variant in plain texture solid; do
    case $variant in
      plain) extra=() ;;
      texture) extra=(--texture "$work/pictures/ortho map.png") ;;
      solid) extra=(--solid 50 --texture "$work/pictures/ortho map.png" --mesh-type adaptive) ;;
    esac
    out=$work/meshes/$variant.$ending
    "$terravane" object "$map" -o "$out" --density 5 "${extra[@]}" >/dev/null
    files+=("$out")
  done
done
status=0
node "$source/tools/validate_gltf.js" "${files[@]}" || status=$?
if [ $status -eq 77 ]; then
  echo "the glTF validator is not installed (run scripts/setup)"
  status=$missing
fi
exit $status
