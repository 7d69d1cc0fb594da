// Agreement with independent readings of real files: every fixture listed in
// ../shared/fixtures/MANIFEST.json whose format has a row in FORMAT_ROWS is
// read through both passes and compared with its oracle (dimensions, missing
// samples, elevation range, every sample, real-world sizes). Formats without
// a row are skipped with a message; add a row when their reader lands. A
// file whose reading parts ways with its format's row has a row of its own
// in FILE_ROWS saying why.
//
// Sizes agree with the georeference within 2 % for geographic grids (fixed
// metres per arc-second, a latitude at an edge of the map) and 0.5 % for
// projected ones; the sizes and elevation range the object import proposes
// are the reading's. Files that read right before sizes were decided by the
// georeference keep their sizes to the bit (READ_AS_BEFORE).
//
// The oracle's row 0 is the northern (top) row; NaN marks a missing sample.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "elevation/formats.h"
#include "host/object_import.h"
#include "host/panel.h"
#include "test_support.h"

namespace {

enum RowOrder {
    NORTH_FIRST,  // the file's first row is the northern one
    SOUTH_FIRST,
};

// Where each stored sample lies in the oracle.
enum Placement {
    PLACE_BY_INDEX,    // same dimensions; rows by RowOrder
    PLACE_BY_PROFILE,  // USGS DEM: each profile's cells by their ground y against the oracle's geotransform
};

enum RangeRule {
    RANGE_MEASURED,      // minElevation..maxElevation are the samples' own
    RANGE_WHOLE_PARTS,   // the samples' own, truncated to whole numbers
    RANGE_UNIT,          // fixed at 0..1
    RANGE_GREY_MAXIMUM,  // 0..the maximum grey value in the file's header
};

enum SizeRule {
    SIZES_NONE,         // the file carries no extent: hasRealWorldSizes 0
    SIZES_CELL_METRES,  // (width - 1) x cell_size[0] by (height - 1) x cell_size[1]
    SIZES_APPROX_CELL,  // geographic grid: cell sizes against approx_cell_size_m
    SIZES_BY_CRS,       // SIZES_APPROX_CELL for geographic grids, else SIZES_CELL_METRES
    SIZES_IN_CRS_UNIT,  // SIZES_APPROX_CELL for geographic grids, else cell_size in cell_size_units as metres
};

// How closely sizes agree with the georeference (relative).
constexpr double GEOGRAPHIC_SIZE_TOLERANCE = 0.02;
constexpr double PROJECTED_SIZE_TOLERANCE = 0.005;

struct FormatRow {
    const char* format;      // the manifest's "format"
    Placement placement;
    RowOrder fileRows;
    RangeRule range;
    SizeRule sizes;
    double sampleTolerance;  // relative; 0: every sample exactly the oracle's
    const char* why;         // where a rule and the real file part ways
};

const FormatRow FORMAT_ROWS[] = {
    {"hgt", PLACE_BY_INDEX, NORTH_FIRST, RANGE_MEASURED, SIZES_APPROX_CELL, 0,
     "Sizes: the latitude comes from the tile's name (its southern edge, 22 for N22W160) and the metres per "
     "arc-second are fixed (30.922 E-W at the equator, 30.87 N-S), while the manifest's cell sizes are taken on "
     "the ellipsoid at the tile's centre (22.5): they agree within 1%, not exactly."},
    {"r32", PLACE_BY_INDEX, NORTH_FIRST, RANGE_UNIT, SIZES_NONE, 0,
     "The range is 0..1 by the format's definition, not measured; this file happens to span exactly 0..1."},
    {"ter", PLACE_BY_INDEX, SOUTH_FIRST, RANGE_MEASURED, SIZES_CELL_METRES, 0,
     "Heights are base + raw x height scale / 65536, times SCAL's z (10 m here); without the z factor they "
     "would be a tenth of the oracle's. Rows are stored south first, as the file holds them."},
    {"pgm", PLACE_BY_INDEX, NORTH_FIRST, RANGE_GREY_MAXIMUM, SIZES_NONE, 0,
     "The range is 0..maximum grey value from the header, not the samples' own: for "
     "presidential_range_p2_16bit.pgm the header says 65535 while the samples span 212..1908, so the range "
     "disagrees with the oracle's by design and normalisation maps the heights into 0.003..0.029. In "
     "luxembourg_elev_p2_8bit.pgm grey 0 meant 'no data' to its writer, but the format has no missing value: "
     "those cells stay 0, as in the oracle."},
    {"pgm-p5", PLACE_BY_INDEX, NORTH_FIRST, RANGE_GREY_MAXIMUM, SIZES_NONE, 0,
     "Binary grey map, read by its magic number P5 (one byte a sample, maximum grey value 255)."},
    {"asc", PLACE_BY_INDEX, NORTH_FIRST, RANGE_MEASURED, SIZES_BY_CRS, 0,
     "A cell size is degrees or metres by the .prj (luxembourg_elev_gdal's says GEOGCS), else by the header: "
     "corners off the globe (st_helens, west_bijou_gully) or at 0, 0 (hugo_site) are metres, a small cell at a "
     "longitude and latitude (srtmgl3_boulder_co) degrees, taken at the latitude of YLLCORNER, the southern "
     "edge. NODATA_value 0 (srtmgl3_boulder_co, west_bijou_gully) marks every 0 missing, as in the oracle."},
    {"bil", PLACE_BY_INDEX, NORTH_FIRST, RANGE_MEASURED, SIZES_BY_CRS, 0,
     "XDIM and YDIM carry no unit word, so they are degrees at the latitude of ULYMAP, the northern edge "
     "(50.19 for luxembourg_elev_int16, 0.37 north of the centre where the manifest measures its cells: the "
     "east-west spacing comes out 1% smaller); olinda_dem_uint8's .prj starts with PROJCS, which makes its "
     "cell size metres."},
    {"flt", PLACE_BY_INDEX, NORTH_FIRST, RANGE_MEASURED, SIZES_BY_CRS, 0,
     "Neither file has a .prj: kauai's small cell at a longitude and latitude is degrees at the latitude of "
     "YLLCORNER; olinda_dem_utm25s's corners are a UTM easting and northing (its system is assumed from "
     "provenance), so its 90 m cell is metres. LSBFIRST samples, NODATA_value -9999."},
    {"img", PLACE_BY_INDEX, NORTH_FIRST, RANGE_MEASURED, SIZES_CELL_METRES, 0,
     "PC_REAL samples at ^IMAGE record 2 of 1844 bytes; MISSING_CONSTANT 16#FF7FFFFB# marks the voids; "
     "MAP_SCALE in METERS/PIXEL gives the sizes."},
    {"dem", PLACE_BY_PROFILE, SOUTH_FIRST, RANGE_WHOLE_PARTS, SIZES_BY_CRS, 0,
     "The grid is sized from the profiles alone (column p is profile p, row 0 the lowest start) and every "
     "profile's cell is compared with the oracle at the same ground position, so GDAL's wider extents do not "
     "count; the range keeps whole-number parts. jacksboro_fault's latitude is written packed as "
     "DDDMMSS.SSSS (362648.0000 for 36 26'48\"), read as such for the cosine of its arc-second spacing."},
    {"tif", PLACE_BY_INDEX, NORTH_FIRST, RANGE_MEASURED, SIZES_IN_CRS_UNIT, 0,
     "GeoTIFF through libtiff: geographic cells are degrees at the latitude of the map's centre with the fixed "
     "metres per arc-second (30.922 E-W at the equator, 30.87 N-S, against the manifest's ellipsoid: within "
     "1%); projected cells are in ProjLinearUnitsGeoKey's unit (metre, US survey foot); GDAL_NODATA marks the "
     "missing samples, and boulder_int32_cog's and jacksboro_uint16_deflate's NODATA 0 matches no sample."},
};

// Files whose reading parts ways with their format's row.
struct FileRow {
    const char* path;  // the manifest's "path"
    SizeRule sizes;
    const char* why;
};

const FileRow FILE_ROWS[] = {
    {"dem/39079G6_truncated.dem", SIZES_BY_CRS,
     "GDAL sizes the grid from the quadrangle corners (2 x 470, 715 cells no data); the two profiles span "
     "148 rows of 30 m from the lower start, which hold all 225 valid samples."},
    {"tif/presidential_float32_no_georef.tif", SIZES_NONE,
     "A plain TIFF without any georeference: a unitless picture, like a raw float map."},
    {"dem/west_bijou_gully_utm13n.dem", SIZES_BY_CRS,
     "GDAL adds an all-nodata 90th row (see the manifest's note): the file's 89 rows are read, and its 2739 "
     "voids are GDAL's 2782 less that row's 43."},
};

const FileRow* fileRowFor(const std::string& path) {
    for (const FileRow& row : FILE_ROWS) {
        if (path == row.path) return &row;
    }
    return nullptr;
}

const FormatRow* rowFor(const std::string& format) {
    for (const FormatRow& row : FORMAT_ROWS) {
        if (format == row.format) return &row;
    }
    return nullptr;
}

// The maximum grey value of a grey map, read here independently of the
// reader: magic number, width, height, maximum, with '#' comments between.
double greyMaximumOf(const std::string& path) {
    std::istringstream in(readWholeFile(path).substr(0, 4096));
    std::string token;
    std::vector<std::string> fields;
    while (fields.size() < 4 && in >> token) {
        if (token[0] == '#') {
            std::getline(in, token);
            continue;
        }
        fields.push_back(token);
    }
    return fields.size() == 4 ? std::stod(fields[3]) : -1.0;
}

// Metres per unit of the manifest's cell_size_units for projected grids.
double metresPerCrsUnit(const std::string& unit) {
    if (unit == "US survey foot") return 1200.0 / 3937.0;
    if (unit == "foot") return 0.3048;
    return 1.0;
}

bool closeTo(double got, double expected, double relative) {
    return std::fabs(got - expected) <= relative * std::fabs(expected) + 1e-12;
}

// Compares every stored sample with the oracle; answers the number of
// disagreements and describes the first.
size_t compareSamples(const ElevationGrid& grid, const std::vector<float>& oracle, const FormatRow& row,
                      std::string* first) {
    const uint32_t w = grid.width, h = grid.height;
    size_t wrong = 0;
    for (uint32_t oracleRow = 0; oracleRow < h; ++oracleRow) {
        uint32_t fileRow = row.fileRows == NORTH_FIRST ? oracleRow : h - 1 - oracleRow;
        uint32_t storedRow = grid.raster->flipRows ? h - 1 - fileRow : fileRow;
        for (uint32_t c = 0; c < w; ++c) {
            float expected = oracle[size_t(oracleRow) * w + c];
            float got = grid.raster->samples[size_t(storedRow) * w + c];
            bool agree = std::isnan(expected) ? got == NODATA_SENTINEL
                                              : got != NODATA_SENTINEL && closeTo(got, expected, row.sampleTolerance);
            if (!agree && wrong++ == 0) {
                std::ostringstream text;
                text << "oracle row " << oracleRow << " column " << c << ": read " << got << ", oracle " << expected;
                *first = text.str();
            }
        }
    }
    return wrong;
}

// USGS DEM: each cell a profile reached, placed by its ground y (arc-seconds
// in geographic files) in the oracle's rows; column p is the oracle's column
// p. Answers the disagreements and counts the valid cells compared.
size_t compareProfiles(const ElevationGrid& grid, const std::vector<float>& oracle, const nlohmann::json& entry,
                       std::string* first, size_t* valid) {
    const ElevationRaster& raster = *grid.raster;
    const uint32_t oracleWidth = entry["width"], oracleHeight = entry["height"];
    const double top = entry["geotransform"][3], rowStep = std::fabs(double(entry["geotransform"][5]));
    const double perUnit = entry["crs_is_geographic"] == true ? 1.0 / 3600.0 : 1.0;
    size_t wrong = 0;
    *valid = 0;
    for (uint32_t p = 0; p < grid.width && p < oracleWidth; ++p) {
        const DemProfile& profile = raster.demProfiles[p];
        const uint32_t start = uint32_t(std::ceil((profile.startY - raster.demMinProfileY) / raster.demResolutionY));
        for (uint32_t r = start; r < start + profile.elevationCount; ++r) {
            const double y = (raster.demMinProfileY + r * raster.demResolutionY) * perUnit;
            const long oracleRow = std::lround((top - y) / rowStep - 0.5);
            const float got = raster.samples[size_t(r) * grid.width + p];
            if (got != NODATA_SENTINEL) ++*valid;
            bool agree = false;
            float expected = NAN;
            if (oracleRow >= 0 && oracleRow < long(oracleHeight)) {
                expected = oracle[size_t(oracleRow) * oracleWidth + p];
                agree = std::isnan(expected) ? got == NODATA_SENTINEL : got == expected;
            }
            if (!agree && wrong++ == 0) {
                std::ostringstream text;
                text << "profile " << p << " row " << r << " (oracle row " << oracleRow << "): read " << got
                     << ", oracle " << expected;
                *first = text.str();
            }
        }
    }
    return wrong;
}

void checkRange(const ElevationGrid& grid, const nlohmann::json& entry, const FormatRow& row,
                const std::string& path) {
    const double lowest = entry["min"], highest = entry["max"];
    const double rounding = std::max(row.sampleTolerance, 1.2e-7);
    switch (row.range) {
        case RANGE_MEASURED:
            EXPECT_TRUE(closeTo(grid.minElevation, lowest, rounding)) << grid.minElevation << " vs " << lowest;
            EXPECT_TRUE(closeTo(grid.maxElevation, highest, rounding)) << grid.maxElevation << " vs " << highest;
            return;
        case RANGE_WHOLE_PARTS:
            EXPECT_EQ(grid.minElevation, std::trunc(lowest));
            EXPECT_EQ(grid.maxElevation, std::trunc(highest));
            return;
        case RANGE_UNIT:
            EXPECT_EQ(grid.minElevation, 0.0f);
            EXPECT_EQ(grid.maxElevation, 1.0f);
            break;
        case RANGE_GREY_MAXIMUM:
            EXPECT_EQ(grid.minElevation, 0.0f);
            EXPECT_EQ(grid.maxElevation, float(greyMaximumOf(path)));
            break;
    }
    // A range from the header must still hold every sample.
    EXPECT_LE(grid.minElevation, lowest);
    EXPECT_GE(grid.maxElevation, highest);
}

void checkSizes(const ElevationGrid& grid, const nlohmann::json& entry, SizeRule sizes) {
    const double cellsX = grid.width - 1.0, cellsZ = grid.height - 1.0;
    double unit = 1.0;
    if (sizes == SIZES_IN_CRS_UNIT && entry["crs_is_geographic"] != true) unit = metresPerCrsUnit(entry["cell_size_units"]);
    if (sizes == SIZES_BY_CRS || sizes == SIZES_IN_CRS_UNIT) {
        sizes = entry["crs_is_geographic"] == true ? SIZES_APPROX_CELL : SIZES_CELL_METRES;
    }
    switch (sizes) {
        case SIZES_BY_CRS:
        case SIZES_IN_CRS_UNIT:
            return;
        case SIZES_NONE:
            EXPECT_EQ(grid.hasRealWorldSizes, 0);
            EXPECT_EQ(grid.sizeX, 20.0f);
            EXPECT_EQ(grid.sizeZ, 20.0f);
            return;
        case SIZES_CELL_METRES:
            ASSERT_EQ(grid.hasRealWorldSizes, 1);
            EXPECT_TRUE(closeTo(grid.sizeX, cellsX * double(entry["cell_size"][0]) * unit, PROJECTED_SIZE_TOLERANCE))
                << grid.sizeX;
            EXPECT_TRUE(closeTo(grid.sizeZ, cellsZ * double(entry["cell_size"][1]) * unit, PROJECTED_SIZE_TOLERANCE))
                << grid.sizeZ;
            return;
        case SIZES_APPROX_CELL:
            ASSERT_EQ(grid.hasRealWorldSizes, 1);
            EXPECT_TRUE(closeTo(grid.sizeX / cellsX, entry["approx_cell_size_m"][0], GEOGRAPHIC_SIZE_TOLERANCE))
                << grid.sizeX / cellsX << " m a column";
            EXPECT_TRUE(closeTo(grid.sizeZ / cellsZ, entry["approx_cell_size_m"][1], GEOGRAPHIC_SIZE_TOLERANCE))
                << grid.sizeZ / cellsZ << " m a row";
            return;
    }
}

// What the object import proposes from the reading: the real-world sizes
// themselves, and an elevation range that survives the proposal wherever the
// file's samples are elevations (a map without real-world information is
// proposed 0..1).
void checkProposal(ElevationGrid* grid, const FormatRow& row) {
    const float lowest = grid->minElevation, highest = grid->maxElevation;
    const uint8_t realWorld = grid->hasRealWorldSizes;
    const float sizeX = grid->sizeX, sizeZ = grid->sizeZ;
    ImportOptions options;
    proposeImportOptions(grid, fullGridTriangleCount(grid), &options);
    if (realWorld) {
        EXPECT_EQ(options.meshSizeX, sizeX);
        EXPECT_EQ(options.meshSizeZ, sizeZ);
    }
    if (row.range == RANGE_MEASURED || row.range == RANGE_WHOLE_PARTS) {
        EXPECT_EQ(grid->minElevation, lowest) << "the proposal lost the elevation range";
        EXPECT_EQ(grid->maxElevation, highest) << "the proposal lost the elevation range";
    }
}

// Files that read right before sizes were decided by the georeference, with
// the sizes they read then (printed with nine significant digits, which give
// the float back exactly). Whatever else changes, these stay to the bit. The
// files whose sizes changed are not here: luxembourg_elev_gdal.asc and
// srtmgl3_boulder_co_240x144.asc (degrees that were taken as metres) and
// olinda_dem_utm25s.flt (metres that were taken as degrees, then dropped).
struct AsBefore {
    const char* path;
    uint8_t realWorldSizes;
    float sizeX, sizeZ;
};

const AsBefore READ_AS_BEFORE[] = {
    {"asc/hugo_site.asc", 1, 750, 540},
    {"asc/st_helens_pre_runout_dem.asc", 1, 790, 1210},
    {"asc/west_bijou_gully.asc", 1, 126, 264},
    {"bil/boulder_srtmgl3_int32.bil", 1, 16931.6816f, 13243.2305f},
    {"bil/luxembourg_elev_int16.bil", 1, 55832.2148f, 82422.9062f},
    {"bil/olinda_dem_uint8.bil", 1, 9899.34668f, 9899.34668f},
    {"flt/kauai_n22w160_crop.flt", 1, 39565.2422f, 25930.8008f},
    {"hgt/N22W160.hgt", 1, 103213.375f, 111132},
    {"r32/presidential_range_256.r32", 0, 20, 20},
    {"dem/39079G6_truncated.dem", 1, 30, 4410},
    {"dem/jacksboro_fault_3arcsec.dem", 1, 29998.0137f, 31765.2305f},
    {"dem/west_bijou_gully_utm13n.dem", 1, 126, 264},
    {"img/kauai_n22w160_crop.img", 1, 42672.4727f, 25974.5488f},
    {"pgm/luxembourg_elev_p2_8bit.pgm", 0, 20, 20},
    {"pgm/luxembourg_elev_p5_8bit.pgm", 0, 20, 20},
    {"pgm/presidential_range_p2_16bit.pgm", 0, 20, 20},
    {"ter/st_helens_pre_runout_79x122.ter", 1, 780, 1210},
};

const AsBefore* asBeforeFor(const std::string& path) {
    for (const AsBefore& row : READ_AS_BEFORE) {
        if (path == row.path) return &row;
    }
    return nullptr;
}

// One file of the manifest: each is a row of its own, named after its path.
// Without the fixtures folder there is one row, which skips: listing the rows
// must work on a fresh clone too.
struct FixtureFile {
    std::string name;      // the row's name: the path, other characters than letters and digits as '_'
    std::string relative;  // the manifest's "path"; "" for the row that stands in for the manifest
    nlohmann::json entry;  // the manifest's entry
};

void PrintTo(const FixtureFile& file, std::ostream* out) { *out << (file.relative.empty() ? file.name : file.relative); }

std::string rowName(const std::string& path) {
    std::string name = path;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

nlohmann::json readManifest() {
    return nlohmann::json::parse(readWholeFile(fixturesDir() + "/MANIFEST.json"), nullptr, false);
}

std::vector<FixtureFile> manifestFiles() {
    if (fixturesDir().empty()) return {{"FixturesAbsent", "", nullptr}};
    const nlohmann::json manifest = readManifest();
    if (manifest.is_discarded() || !manifest.contains("files")) return {{"ManifestUnreadable", "", nullptr}};
    std::vector<FixtureFile> files;
    for (const nlohmann::json& entry : manifest["files"]) {
        const std::string relative = entry.value("path", "");
        std::string name = rowName(relative);
        // Paths that differ only in punctuation still give rows of their own.
        for (const FixtureFile& f : files) {
            if (f.name == name) name += "_" + std::to_string(files.size());
        }
        files.push_back({name, relative, entry});
    }
    return files;
}

class Fixture : public ::testing::TestWithParam<FixtureFile> {};

TEST_P(Fixture, ReadsAsItsOracle) {
    const FixtureFile& file = GetParam();
    if (file.relative.empty()) {
        REQUIRE_FIXTURES();
        FAIL() << "MANIFEST.json does not parse or lists no files";
    }
    const nlohmann::json& entry = file.entry;
    const std::string format = entry["format"];
    const FormatRow* row = rowFor(format);
    if (!row) GTEST_SKIP() << file.relative << ": no expectations for format \"" << format << "\" yet";
    const FileRow* fileRow = fileRowFor(file.relative);
    SCOPED_TRACE(file.relative + " (" + row->why + (fileRow ? std::string(" ") + fileRow->why : "") + ")");
    const std::string path = fixturesDir() + "/" + file.relative;
    ElevationGrid grid;
    initElevationGrid(&grid);
    int header = readElevationHeader(path.c_str(), &grid);
    int samples = header ? readElevationSamples(path.c_str(), &grid) : 0;
    EXPECT_EQ(header, 1);
    EXPECT_EQ(samples, 1);
    if (header && samples) {
        std::vector<float> oracle = readOracle(path);
        ASSERT_EQ(oracle.size(), size_t(entry["width"]) * size_t(entry["height"]));
        size_t missing = std::count(grid.raster->samples, grid.raster->samples + grid.sampleCount, NODATA_SENTINEL);
        EXPECT_EQ(grid.raster->hasNodata, missing > 0 ? 1 : 0);
        std::string first;
        if (row->placement == PLACE_BY_INDEX) {
            EXPECT_EQ(grid.width, uint32_t(entry["width"]));
            EXPECT_EQ(grid.height, uint32_t(entry["height"]));
            EXPECT_EQ(missing, size_t(entry["nodata_count"]));
            EXPECT_EQ(compareSamples(grid, oracle, *row, &first), 0u) << "first: " << first;
        } else {
            // Every valid sample of the oracle is one of the profiles' cells.
            size_t valid = 0;
            EXPECT_EQ(grid.width, uint32_t(entry["width"]));
            EXPECT_LE(grid.height, uint32_t(entry["height"]));
            EXPECT_EQ(compareProfiles(grid, oracle, entry, &first, &valid), 0u) << "first: " << first;
            EXPECT_EQ(valid, size_t(entry["valid_count"]));
        }
        checkRange(grid, entry, *row, path);
        checkSizes(grid, entry, fileRow ? fileRow->sizes : row->sizes);
        if (const AsBefore* before = asBeforeFor(file.relative)) {
            EXPECT_EQ(grid.hasRealWorldSizes, before->realWorldSizes) << "read differently than before";
            EXPECT_EQ(grid.sizeX, before->sizeX) << "read differently than before";
            EXPECT_EQ(grid.sizeZ, before->sizeZ) << "read differently than before";
        }
        checkProposal(&grid, *row);
    }
    releaseElevationGrid(&grid);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Fixture, ::testing::ValuesIn(manifestFiles()),
                         [](const ::testing::TestParamInfo<FixtureFile>& row) { return row.param.name; });

// The tables above speak of files the manifest holds, in formats that are
// compared: a file read before, or one with a row of its own, that left the
// manifest (or whose format lost its row) would otherwise go unchecked.
TEST(Fixtures, TablesNameFilesThatAreCompared) {
    REQUIRE_FIXTURES();
    const nlohmann::json manifest = readManifest();
    ASSERT_FALSE(manifest.is_discarded()) << "MANIFEST.json does not parse";
    auto compared = [&](const std::string& path) {
        for (const nlohmann::json& entry : manifest["files"]) {
            if (entry.value("path", "") == path) return rowFor(entry.value("format", "")) != nullptr;
        }
        return false;
    };
    for (const AsBefore& row : READ_AS_BEFORE) EXPECT_TRUE(compared(row.path)) << row.path << ": a file read before is not read now";
    for (const FileRow& row : FILE_ROWS) EXPECT_TRUE(compared(row.path)) << row.path << " has a row but is not compared";
}

}  // namespace
