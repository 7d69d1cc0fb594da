// Agreement with independent readings of real files: every fixture listed in
// ../shared/fixtures/MANIFEST.json whose format has a row in FORMAT_ROWS is
// read through both passes and compared with its oracle (dimensions, missing
// samples, elevation range, every sample, real-world sizes). Formats without
// a row are skipped with a message; add a row when their reader lands.
//
// The oracle's row 0 is the northern (top) row; NaN marks a missing sample.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "elevation/formats.h"
#include "test_support.h"

namespace {

enum RowOrder {
    NORTH_FIRST,  // the file's first row is the northern one
    SOUTH_FIRST,
};

enum RangeRule {
    RANGE_MEASURED,      // minElevation..maxElevation are the samples' own
    RANGE_UNIT,          // fixed at 0..1
    RANGE_GREY_MAXIMUM,  // 0..the maximum grey value in the file's header
};

enum SizeRule {
    SIZES_NONE,         // the file carries no extent: hasRealWorldSizes 0
    SIZES_CELL_METRES,  // (width - 1) x cell_size[0] by (height - 1) x cell_size[1]
    SIZES_APPROX_CELL,  // geographic grid: cell sizes against approx_cell_size_m
};

struct FormatRow {
    const char* format;      // the manifest's "format"
    RowOrder fileRows;
    RangeRule range;
    SizeRule sizes;
    double sampleTolerance;  // relative; 0: every sample exactly the oracle's
    double sizeTolerance;    // relative
    const char* why;         // where a rule and the real file part ways
};

const FormatRow FORMAT_ROWS[] = {
    {"hgt", NORTH_FIRST, RANGE_MEASURED, SIZES_APPROX_CELL, 0, 0.01,
     "Sizes: the latitude comes from the tile's name (its southern edge, 22 for N22W160) and the metres per "
     "arc-second are fixed (30.922 E-W at the equator, 30.87 N-S), while the manifest's cell sizes are taken on "
     "the ellipsoid at the tile's centre (22.5): they agree within 1%, not exactly."},
    {"r32", NORTH_FIRST, RANGE_UNIT, SIZES_NONE, 0, 0,
     "The range is 0..1 by the format's definition, not measured; this file happens to span exactly 0..1."},
    {"ter", SOUTH_FIRST, RANGE_MEASURED, SIZES_CELL_METRES, 0, 1e-6,
     "Heights are base + raw x height scale / 65536, times SCAL's z (10 m here); without the z factor they "
     "would be a tenth of the oracle's. Rows are stored south first, as the file holds them."},
    {"pgm", NORTH_FIRST, RANGE_GREY_MAXIMUM, SIZES_NONE, 0, 0,
     "The range is 0..maximum grey value from the header, not the samples' own: for "
     "presidential_range_p2_16bit.pgm the header says 65535 while the samples span 212..1908, so the range "
     "disagrees with the oracle's by design and normalisation maps the heights into 0.003..0.029. In "
     "luxembourg_elev_p2_8bit.pgm grey 0 meant 'no data' to its writer, but the format has no missing value: "
     "those cells stay 0, as in the oracle."},
    {"pgm-p5", NORTH_FIRST, RANGE_GREY_MAXIMUM, SIZES_NONE, 0, 0,
     "Binary grey map, read by its magic number P5 (one byte a sample, maximum grey value 255)."},
};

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

void checkRange(const ElevationGrid& grid, const nlohmann::json& entry, const FormatRow& row,
                const std::string& path) {
    const double lowest = entry["min"], highest = entry["max"];
    const double rounding = std::max(row.sampleTolerance, 1.2e-7);
    switch (row.range) {
        case RANGE_MEASURED:
            EXPECT_TRUE(closeTo(grid.minElevation, lowest, rounding)) << grid.minElevation << " vs " << lowest;
            EXPECT_TRUE(closeTo(grid.maxElevation, highest, rounding)) << grid.maxElevation << " vs " << highest;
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

void checkSizes(const ElevationGrid& grid, const nlohmann::json& entry, const FormatRow& row) {
    const double cellsX = grid.width - 1.0, cellsZ = grid.height - 1.0;
    switch (row.sizes) {
        case SIZES_NONE:
            EXPECT_EQ(grid.hasRealWorldSizes, 0);
            EXPECT_EQ(grid.sizeX, 20.0f);
            EXPECT_EQ(grid.sizeZ, 20.0f);
            return;
        case SIZES_CELL_METRES:
            ASSERT_EQ(grid.hasRealWorldSizes, 1);
            EXPECT_TRUE(closeTo(grid.sizeX, cellsX * double(entry["cell_size"][0]), row.sizeTolerance)) << grid.sizeX;
            EXPECT_TRUE(closeTo(grid.sizeZ, cellsZ * double(entry["cell_size"][1]), row.sizeTolerance)) << grid.sizeZ;
            return;
        case SIZES_APPROX_CELL:
            ASSERT_EQ(grid.hasRealWorldSizes, 1);
            EXPECT_TRUE(closeTo(grid.sizeX / cellsX, entry["approx_cell_size_m"][0], row.sizeTolerance))
                << grid.sizeX / cellsX << " m a column";
            EXPECT_TRUE(closeTo(grid.sizeZ / cellsZ, entry["approx_cell_size_m"][1], row.sizeTolerance))
                << grid.sizeZ / cellsZ << " m a row";
            return;
    }
}

TEST(Fixtures, ReadersAgreeWithIndependentReadings) {
    REQUIRE_FIXTURES();
    const std::string dir = fixturesDir();
    nlohmann::json manifest = nlohmann::json::parse(readWholeFile(dir + "/MANIFEST.json"), nullptr, false);
    ASSERT_FALSE(manifest.is_discarded()) << "MANIFEST.json does not parse";

    int compared = 0;
    for (const nlohmann::json& entry : manifest["files"]) {
        const std::string format = entry["format"], relative = entry["path"];
        const FormatRow* row = rowFor(format);
        if (!row) {
            std::printf("[ not read ] %s: no expectations for format \"%s\" yet\n", relative.c_str(), format.c_str());
            continue;
        }
        SCOPED_TRACE(relative + " (" + row->why + ")");
        const std::string path = dir + "/" + relative;
        ElevationGrid grid;
        initElevationGrid(&grid);
        int header = readElevationHeader(path.c_str(), &grid);
        int samples = header ? readElevationSamples(path.c_str(), &grid) : 0;
        EXPECT_EQ(header, 1);
        EXPECT_EQ(samples, 1);
        if (header && samples) {
            ++compared;
            EXPECT_EQ(grid.width, uint32_t(entry["width"]));
            EXPECT_EQ(grid.height, uint32_t(entry["height"]));
            std::vector<float> oracle = readOracle(path);
            ASSERT_EQ(oracle.size(), size_t(grid.sampleCount));

            size_t missing = std::count(grid.raster->samples, grid.raster->samples + grid.sampleCount, NODATA_SENTINEL);
            EXPECT_EQ(missing, size_t(entry["nodata_count"]));
            EXPECT_EQ(grid.raster->hasNodata, missing > 0 ? 1 : 0);

            std::string first;
            EXPECT_EQ(compareSamples(grid, oracle, *row, &first), 0u) << "first: " << first;
            checkRange(grid, entry, *row, path);
            checkSizes(grid, entry, *row);
        }
        releaseElevationGrid(&grid);
    }
    EXPECT_GT(compared, 0) << "no fixture of a format with expectations";
}

}  // namespace
