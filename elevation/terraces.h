// Terraces: the quantisation step of a map, known from its format, and the
// smoothing that moves every sample at most half a step (terraces.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct ElevationGrid;

// "Terraces" in the panels.
enum TerraceMode : int32_t {
    TERRACES_KEEP = 0,    // the samples as conditioned (the default)
    TERRACES_SMOOTH = 1,  // smoothed within their step (smoothTerraces)
};

// Sets the raster's terraceStep, after a successful sample pass, for the
// formats whose step follows from the format alone: HGT tiles (also zipped),
// Vista DEM, integer BIL and float grids read by the BIL rules, binary and
// plain grey maps, USGS DEM (one z resolution, the unit its samples are
// stored in): 1 file unit; ESRI ASCII grids and float grids: 1 when every
// valid sample is a whole number, else none. Readers that know a step of
// their own (Terragen, PDS, GeoTIFF) have set it while reading and keep it;
// raw floats and virtual rasters have none (0).
void noteTerraceStep(ElevationGrid* grid);

// What one smoothing did, for the tests and the benchmarks.
struct TerraceReport {
    uint32_t levels;      // levels of the pyramid, the map's own included
    uint32_t sweeps;      // relaxation sweeps over the map's own level
    size_t bytes;         // working memory allocated, scratch rows included
};

// Smooths a normalised, hole-filled map within its step: each valid sample
// moves at most half of the raster's terraceStep (normalised units) from the
// value it holds, and stays inside 0..1; the remembered hole cells keep their
// fill and take no part. Does nothing (answers 1) for a map without a step,
// or with fewer than 3 columns and 3 rows. Answers 0 when memory ran out,
// the samples then as they were. report may be nullptr.
int smoothTerraces(ElevationGrid* grid, TerraceReport* report);
