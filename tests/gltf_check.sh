#!/usr/bin/env bash
# terravane's .glb and .gltf files checked by the Khronos glTF validator:
# plain, with a draped picture (embedded in the .glb, named beside the
# .gltf), closed with --solid, and with vertices in map coordinates. Skipped (status 77) when node or the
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
# Vertices in map coordinates: a small grid in UTM zone 33N, its root node
# translated to the map's centre.
grid=$work/meshes/utm.asc
printf 'ncols 4\nnrows 3\nxllcorner 500000\nyllcorner 4000000\ncellsize 30\n1 2 3 4\n5 6 7 8\n9 10 11 12\n' >"$grid"
printf 'PROJCS["WGS 84 / UTM zone 33N",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["central_meridian",15],UNIT["metre",1],AUTHORITY["EPSG","32633"]]' >"${grid%.asc}.prj"
for ending in glb gltf; do
  "$terravane" object "$grid" -o "$work/meshes/placed.$ending" --place map >/dev/null
  files+=("$work/meshes/placed.$ending")
done
status=0
node "$source/tools/validate_gltf.js" "${files[@]}" || status=$?
if [ $status -eq 77 ]; then
  echo "the glTF validator is not installed (run scripts/setup)"
  status=$missing
fi
exit $status
