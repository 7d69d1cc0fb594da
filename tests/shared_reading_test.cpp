// Reading and conditioning shared among an import's workers: a map just over
// the sizes from which the work is shared, read and conditioned with no pool
// and with pools of 1, 2, 3 and 8 threads, gives the same samples and range,
// bit for bit, and a broken or stopped reading fails the same way, with the
// same reason; so do the fixtures' GeoTIFFs and the binary rasters, whose
// rows are decoded in shared bands. The GeoTIFFs are written in the test
// with the system's libtiff.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "elevation/condition.h"
#include "base/progress_meter.h"
#include "base/shared_work.h"
#include "base/workers.h"
#include "geotiff_files.h"
#include "map_files.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

// Just over both sizes: 600 x 450 = 270,000 samples.
constexpr uint32_t WIDTH = 600;
constexpr uint32_t HEIGHT = 450;
static_assert(uint64_t(WIDTH) * HEIGHT >= SHARED_DECODING_SAMPLES, "the test map must be decoded by several threads");
static_assert(uint64_t(WIDTH) * HEIGHT >= SHARED_CONDITIONING_SAMPLES, "the test map must be conditioned in bands");

const uint32_t THREAD_COUNTS[] = {1, 2, 3, 8};

// Rolling terrain with noise (so the codecs have something to do), and a few
// missing samples.
GeoTiffPlan terrainPlan(uint16_t bits, uint16_t format) {
    GeoTiffPlan plan;
    plan.width = WIDTH;
    plan.height = HEIGHT;
    plan.bits = bits;
    plan.sampleFormat = format;
    plan.nodata = "-9999";
    plan.values.resize(size_t(WIDTH) * HEIGHT);
    uint32_t noise = 12345;
    for (uint32_t r = 0; r < HEIGHT; ++r) {
        for (uint32_t c = 0; c < WIDTH; ++c) {
            noise = noise * 1664525u + 1013904223u;
            double v = 1000.0 + 400.0 * std::sin(c * 0.021) * std::cos(r * 0.017) + double(noise >> 28);
            if (format != SAMPLEFORMAT_IEEEFP) v = std::round(v);
            plan.values[size_t(r) * WIDTH + c] = v;
        }
    }
    for (size_t i = 777; i < plan.values.size(); i += 7919) plan.values[i] = -9999;
    return plan;
}

struct LayoutCase {
    const char* name;
    GeoTiffPlan plan;
};

std::vector<LayoutCase> layoutCases() {
    std::vector<LayoutCase> cases;
    auto add = [&](const char* name, uint16_t bits, uint16_t format, auto adjust) {
        GeoTiffPlan plan = terrainPlan(bits, format);
        adjust(plan);
        cases.push_back({name, plan});
    };
    const uint16_t I = SAMPLEFORMAT_INT, F = SAMPLEFORMAT_IEEEFP;
    add("DeflateStrips", 16, I, [](GeoTiffPlan& p) {
        p.compression = COMPRESSION_ADOBE_DEFLATE;
        p.predictor = PREDICTOR_HORIZONTAL;
        p.rowsPerStrip = 7;  // the last strip is cut short by the image's foot
    });
    add("DeflateTiles", 16, I, [](GeoTiffPlan& p) {
        p.compression = COMPRESSION_ADOBE_DEFLATE;
        p.predictor = PREDICTOR_HORIZONTAL;
        p.tileSide = 64;  // tiles over the right and bottom edges
    });
    add("UncompressedStrips", 16, I, [](GeoTiffPlan& p) { p.rowsPerStrip = 16; });
    add("UncompressedOneStripBigEndian", 32, F, [](GeoTiffPlan& p) { p.bigEndian = true; });
    add("LzwFloatPredictorTiles", 32, F, [](GeoTiffPlan& p) {
        p.compression = COMPRESSION_LZW;
        p.predictor = PREDICTOR_FLOATINGPOINT;
        p.tileSide = 128;
    });
    add("PackBitsStrips", 16, I, [](GeoTiffPlan& p) {
        p.compression = COMPRESSION_PACKBITS;
        p.rowsPerStrip = 32;
    });
    add("ZstdBigTiffTiles", 32, F, [](GeoTiffPlan& p) {
        p.compression = COMPRESSION_ZSTD;
        p.tileSide = 96;
        p.bigTiff = true;
    });
    add("LercDeflateStrips", 32, F, [](GeoTiffPlan& p) {
        p.compression = COMPRESSION_LERC;
        p.lercOver = LERC_ADD_COMPRESSION_DEFLATE;
        p.rowsPerStrip = 20;
    });
    add("PlanarTwoBandsDeflateTiles", 16, I, [](GeoTiffPlan& p) {
        p.compression = COMPRESSION_ADOBE_DEFLATE;
        p.bands = 2;
        p.planar = PLANARCONFIG_SEPARATE;
        p.tileSide = 64;
    });
    add("InterleavedThreeBandsStrips", 16, I, [](GeoTiffPlan& p) {
        p.compression = COMPRESSION_LZW;
        p.bands = 3;
        p.rowsPerStrip = 10;
    });
    return cases;
}

// One map read through both passes with a pool of `threads` (0: no pool).
struct PooledRead {
    WorkerPool pool;
    LoadedMap map;
    explicit PooledRead(uint32_t threads) {
        initWorkerPool(&pool, threads);
        if (threads) map.grid.workers = &pool;
    }
    ~PooledRead() { releaseWorkerPool(&pool); }
};

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The two grids hold the same samples and range, bit for bit.
void expectSameGrid(const ElevationGrid& a, const ElevationGrid& b, const std::string& name) {
    ASSERT_EQ(a.sampleCount, b.sampleCount) << name;
    EXPECT_EQ(std::memcmp(a.raster->samples, b.raster->samples, size_t(a.sampleCount) * sizeof(float)), 0) << name;
    EXPECT_EQ(bitsOf(a.minElevation), bitsOf(b.minElevation)) << name;
    EXPECT_EQ(bitsOf(a.maxElevation), bitsOf(b.maxElevation)) << name;
    EXPECT_EQ(a.raster->hasNodata, b.raster->hasNodata) << name;
}

TEST(SharedReading, GeoTiffSamplesAndRangeAreTheSameForAnyThreadCount) {
    for (const LayoutCase& c : layoutCases()) {
        const std::string path = writeGeoTiff(std::string(c.name) + ".tif", c.plan);
        ASSERT_FALSE(path.empty()) << c.name;
        PooledRead alone(0);
        alone.map.load(path);
        ASSERT_EQ(alone.map.header + alone.map.samples, 2) << c.name;
        // The reference itself holds the file's values, flipped north-up.
        const ElevationGrid& g = alone.map.grid;
        size_t wrong = 0;
        for (uint32_t r = 0; r < HEIGHT; ++r) {
            for (uint32_t col = 0; col < WIDTH; ++col) {
                const double v = c.plan.values[size_t(r) * WIDTH + col];
                const float expected = v == -9999 ? NODATA_SENTINEL : float(v);
                wrong += bitsOf(g.raster->samples[size_t(HEIGHT - 1 - r) * WIDTH + col]) != bitsOf(expected);
            }
        }
        EXPECT_EQ(wrong, 0u) << c.name;
        EXPECT_EQ(g.raster->hasNodata, 1) << c.name;
        for (uint32_t threads : THREAD_COUNTS) {
            const std::string name = std::string(c.name) + " with " + std::to_string(threads) + " threads";
            PooledRead pooled(threads);
            pooled.map.load(path);
            ASSERT_EQ(pooled.map.header + pooled.map.samples, 2) << name;
            expectSameGrid(g, pooled.map.grid, name);
            // The blocks were shared: the pool's threads were started.
            EXPECT_EQ(pooled.pool.threads != nullptr, threads > 1) << name;
        }
    }
}

// Every GeoTIFF among the fixtures (real files, from GDAL) reads the same
// with a pool; the large ones are the ones that share their blocks.
TEST(SharedReading, FixtureGeoTiffsReadTheSameWithAPool) {
    REQUIRE_FIXTURES();
    size_t shared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fixturesDir() + "/tif")) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".tif") continue;
        PooledRead alone(0);
        alone.map.load(path);
        ASSERT_EQ(alone.map.header + alone.map.samples, 2) << path;
        PooledRead pooled(3);
        pooled.map.load(path);
        ASSERT_EQ(pooled.map.header + pooled.map.samples, 2) << path;
        expectSameGrid(alone.map.grid, pooled.map.grid, path);
        shared += pooled.pool.threads != nullptr;
    }
    EXPECT_GE(shared, 1u) << "no fixture is large enough to be read by several threads";
}

// Where a block's bytes sit in the file, read with the system's libtiff.
struct BlockPlace {
    uint64_t offset;
    uint64_t bytes;
};

BlockPlace blockPlace(const std::string& path, uint32_t number) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return {0, 0};
    BlockPlace place = {TIFFGetStrileOffset(tif, number), TIFFGetStrileByteCount(tif, number)};
    TIFFClose(tif);
    return place;
}

struct ReadOutcome {
    int header;
    int samples;
    std::string reason;
    int stopped;
};

// Stops the reading at its nth progress report.
struct StopAt {
    long reports;
    long stopAt;
};

int countReport(void* context, uint64_t, uint64_t) {
    StopAt* s = static_cast<StopAt*>(context);
    return ++s->reports != s->stopAt;
}

ReadOutcome readWith(const std::string& path, uint32_t threads, long stopAt = 0, long* reports = nullptr) {
    PooledRead read(threads);
    StopAt counter = {0, stopAt};
    ProgressMeter meter = {countReport, &counter, 0};
    read.map.grid.progress = &meter;
    read.map.load(path);
    if (reports) *reports = counter.reports;
    return {read.map.header, read.map.samples, read.map.grid.failureReason, meter.stopped};
}

void expectSameOutcome(const ReadOutcome& a, const ReadOutcome& b, const std::string& name) {
    EXPECT_EQ(a.header, b.header) << name;
    EXPECT_EQ(a.samples, b.samples) << name;
    EXPECT_EQ(a.reason, b.reason) << name;
    EXPECT_EQ(a.stopped, b.stopped) << name;
}

// A broken block in the middle of the map (or a file cut inside one) fails
// the reading the same way for any thread count: the first broken block in
// file order is the one named.
TEST(SharedReading, BrokenBlocksFailTheSameWayForAnyThreadCount) {
    for (const LayoutCase& c : layoutCases()) {
        if (c.plan.compression != COMPRESSION_ADOBE_DEFLATE || c.plan.bands != 1) continue;
        const std::string whole = readWholeFile(writeGeoTiff(std::string(c.name) + ".tif", c.plan));
        ASSERT_FALSE(whole.empty());
        const uint32_t blocks = c.plan.tileSide ? ((WIDTH + 63) / 64) * ((HEIGHT + 63) / 64) : (HEIGHT + 6) / 7;
        const std::string source = writeTempFile("broken-source.tif", whole);
        const BlockPlace middle = blockPlace(source, blocks / 2);
        const BlockPlace later = blockPlace(source, blocks / 2 + 3);
        ASSERT_GT(middle.bytes, 8u) << c.name;
        ASSERT_GT(later.bytes, 8u) << c.name;
        // Garbage in the middle block's deflate stream, and in a later one.
        std::string broken = whole;
        for (uint64_t i = 2; i < middle.bytes; ++i) broken[middle.offset + i] = char(0xA5 ^ i);
        for (uint64_t i = 2; i < later.bytes; ++i) broken[later.offset + i] = char(0x5A ^ i);
        const struct {
            const char* what;
            std::string bytes;
        } files[] = {
            {"garbage", broken},
            {"cut", whole.substr(0, middle.offset + middle.bytes / 2)},
        };
        for (const auto& f : files) {
            const std::string path = writeTempFile("broken.tif", f.bytes);
            const ReadOutcome alone = readWith(path, 0);
            const std::string name = std::string(c.name) + " " + f.what;
            if (std::string(f.what) == "garbage") {
                EXPECT_EQ(alone.header, 1) << name;
                EXPECT_EQ(alone.samples, 0) << name;
                const uint32_t row = c.plan.tileSide ? (blocks / 2) / ((WIDTH + 63) / 64) * 64 : (blocks / 2) * 7;
                EXPECT_NE(alone.reason.find("cannot be decoded"), std::string::npos) << name << ": " << alone.reason;
                EXPECT_NE(alone.reason.find("row " + std::to_string(row) + " "), std::string::npos)
                    << name << ": " << alone.reason;
            } else {
                EXPECT_EQ(alone.header && alone.samples, 0) << name;
            }
            for (uint32_t threads : THREAD_COUNTS) {
                expectSameOutcome(alone, readWith(path, threads), name + " with " + std::to_string(threads) + " threads");
            }
        }
    }
}

// A listener that stops the reading fails it the same way for any thread
// count, at whichever report it answers: it hears the same reports.
TEST(SharedReading, AStopFailsTheSameWayForAnyThreadCount) {
    GeoTiffPlan plan = terrainPlan(32, SAMPLEFORMAT_IEEEFP);
    plan.compression = COMPRESSION_NONE;  // big enough for many reports
    plan.rowsPerStrip = 9;
    const std::string path = writeGeoTiff("stopped.tif", plan);
    long reports = 0;
    const ReadOutcome whole = readWith(path, 0, 0, &reports);
    ASSERT_EQ(whole.header + whole.samples, 2);
    ASSERT_GT(reports, 8);
    for (uint32_t threads : THREAD_COUNTS) {
        long heard = 0;
        readWith(path, threads, 0, &heard);
        EXPECT_EQ(heard, reports) << threads << " threads";
    }
    for (long stopAt : {1L, reports / 3, reports / 2, reports - 1, reports}) {
        const ReadOutcome alone = readWith(path, 0, stopAt);
        EXPECT_EQ(alone.stopped, 1) << stopAt;
        EXPECT_EQ(alone.header && alone.samples, 0) << stopAt;
        for (uint32_t threads : THREAD_COUNTS) {
            expectSameOutcome(alone, readWith(path, threads, stopAt),
                              "stop at " + std::to_string(stopAt) + " with " + std::to_string(threads) + " threads");
        }
    }
}

// Normalisation and the one-value fills are shared in row bands: the samples
// are those of the calling thread alone.
TEST(SharedReading, ConditioningIsTheSameForAnyThreadCount) {
    GeoTiffPlan plan = terrainPlan(32, SAMPLEFORMAT_IEEEFP);
    plan.values[10] = 5000.0;  // beyond the range given below: clamped to 1
    const std::string path = writeGeoTiff("condition.tif", plan);
    for (int32_t mode : {FILL_RIM_MEAN, FILL_VALUE, FILL_MAXIMUM}) {
        PooledRead alone(0);
        alone.map.load(path);
        ASSERT_EQ(alone.map.header + alone.map.samples, 2);
        alone.map.grid.maxElevation = 1300.0f;
        normalizeSamples(&alone.map.grid);
        fillHoles(&alone.map.grid, mode, 777.5);
        size_t outside = 0;
        for (uint32_t i = 0; i < alone.map.grid.sampleCount; ++i) {
            const float v = alone.map.grid.raster->samples[i];
            outside += !(v >= 0.0f && v <= 1.0f);
        }
        EXPECT_EQ(outside, 0u) << mode;
        for (uint32_t threads : THREAD_COUNTS) {
            PooledRead pooled(threads);
            pooled.map.load(path);
            ASSERT_EQ(pooled.map.header + pooled.map.samples, 2);
            pooled.map.grid.maxElevation = 1300.0f;
            normalizeSamples(&pooled.map.grid);
            fillHoles(&pooled.map.grid, mode, 777.5);
            expectSameGrid(alone.map.grid, pooled.map.grid,
                           "mode " + std::to_string(mode) + " with " + std::to_string(threads) + " threads");
        }
    }
}

// Raw floats, an SRTM tile and a Terragen terrain read the same for any
// thread count: their rows are decoded in bands shared among the workers,
// and each part's range and missing samples are merged in row order.
TEST(SharedReading, BinaryRastersAreTheSameForAnyThreadCount) {
    const uint32_t side = 520, tile = 1201;
    static_assert(uint64_t(520) * 520 >= SHARED_CONVERSION_SAMPLES, "the raw float map must be decoded in bands");
    std::vector<float> floats(size_t(side) * side);
    for (size_t i = 0; i < floats.size(); ++i)
        floats[i] = i % 7919 == 77 ? std::nanf("") : float(std::sin(double(i) * 0.001)) * 0.5f + 0.5f;
    std::vector<int16_t> heights(size_t(tile) * tile);
    for (size_t i = 0; i < heights.size(); ++i) heights[i] = i % 9973 == 5 ? int16_t(-32768) : int16_t(i % 3001 - 500);
    std::vector<int> terrain(size_t(WIDTH) * HEIGHT);
    for (size_t i = 0; i < terrain.size(); ++i) terrain[i] = int(i % 4099) - 2000;
    // The lowest and highest heights each in one band's part only.
    terrain[size_t(5) * WIDTH + 7] = -3000;
    terrain[size_t(400) * WIDTH + 9] = 3000;
    const struct {
        const char* name;
        std::string path;
        uint8_t holes;
    } files[] = {
        {"raw floats", writeR32("shared.r32", floats), 1},
        {"SRTM tile", writeHgt("N10E010.hgt", heights), 1},
        {"Terragen terrain", writeTerragen("shared.ter", WIDTH, HEIGHT, 300, terrain), 0},
    };
    for (const auto& f : files) {
        PooledRead alone(0);
        alone.map.load(f.path);
        ASSERT_EQ(alone.map.header + alone.map.samples, 2) << f.name;
        EXPECT_EQ(alone.map.grid.raster->hasNodata, f.holes) << f.name;
        for (uint32_t threads : THREAD_COUNTS) {
            const std::string name = std::string(f.name) + " with " + std::to_string(threads) + " threads";
            PooledRead pooled(threads);
            pooled.map.load(f.path);
            ASSERT_EQ(pooled.map.header + pooled.map.samples, 2) << name;
            expectSameGrid(alone.map.grid, pooled.map.grid, name);
            EXPECT_EQ(pooled.pool.threads != nullptr, threads > 1) << name;
        }
    }
}

}  // namespace
