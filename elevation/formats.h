// The elevation readers as the importers see them: the format codes, format
// detection, the two reading passes, and why a reading refused its file.
//
// A header pass answering 0 means "not recognised"; a sample pass answering 0
// means "bad file" (for instance a file that ends before its samples): the
// importers report the two differently. What the format readers share among
// themselves is in readers.h.
#pragma once

#include <cstdint>

#include "grid.h"

enum ElevationFormat : uint32_t {
    FORMAT_NONE = 0,
    FORMAT_USGS_DEM = 1,
    FORMAT_VISTA_DEM = 2,
    FORMAT_R32 = 3,
    FORMAT_TERRAGEN = 4,
    FORMAT_HGT = 5,
    FORMAT_BIL = 6,
    FORMAT_PGM = 7,
    FORMAT_ASC = 8,
    FORMAT_FLT = 9,
    FORMAT_PDS = 10,
    FORMAT_GEOTIFF = 11,  // "tif" or "iff" (.tif, .tiff)
    FORMAT_HGT_ARCHIVE = 12,  // an SRTM tile in a .hgt.zip or .hgt.gz
    FORMAT_VRT = 13,  // a GDAL virtual raster: several maps as one, or a window of one
    FORMAT_PNG = 14,  // a grey PNG heightmap
};

// Looks at the name only: its end against the format table's endings,
// case-insensitively (the last three characters; ".hgt.zip" and ".hgt.gz"
// whole).
ElevationFormat detectElevationFormat(const char* path);

// The format of row `index` of the table the readings choose from (the
// archived tiles' two rows last); FORMAT_NONE past the end. Formats with more than one
// ending or test have more than one row. For tests that must cover each.
ElevationFormat elevationFormatOfRow(uint32_t index);

// Header pass: 1 when recognised and read; 0 when the ending is unknown, the
// file cannot be opened, or the header is refused. sampleCount = width *
// height whenever the file was opened.
int readElevationHeader(const char* path, ElevationGrid* grid);

// Sample pass: 1 when every sample was read; 0 when the samples cannot be
// allocated, the file cannot be opened, or the file is bad (ends early).
int readElevationSamples(const char* path, ElevationGrid* grid);

// Sample pass of a part of the map, after the header pass: the grid then
// holds the window's samples (width and height its own) where the format's
// reader can read a part alone (GeoTIFF: the blocks that meet it), else the
// whole map; raster->window says which part the samples are. The window must
// lie within the header's map.
int readElevationWindow(const char* path, ElevationGrid* grid, const SampleWindow* window);

// The reason the last reading of this grid refused its file, or nullptr.
const char* elevationFailureReason(const ElevationGrid* grid);

// The importers' first look: 1 when the file's status can be read; 0, with
// the reason noted and named, when there is no such file or no name at all.
int elevationFileExists(const char* path, ElevationGrid* grid);
