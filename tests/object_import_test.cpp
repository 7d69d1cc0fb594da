// The object import activation, in process against the scripted host: the
// proposed options and budget, the version test, every early way out with its
// result, the hand-over (positions, order, tags, surface), a host that refuses
// a point or a polygon, the message cut to the host's buffer, and a walk that
// makes each allocation of a whole import fail in turn; the "Fill holes"
// popup of a map with missing samples.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "elevation/condition.h"
#include "elevation/grid.h"
#include "base/memory.h"
#include "hostmodel/host_model.h"
#include "host/activations.h"
#include "host/object_import.h"
#include "host/panel.h"
#include "map_files.h"

namespace {

int importObject(HostModel& host, const std::string& path, int version = 5) {
    host.objectLocal.filename = path.c_str();
    return host.runObjectImport(objectImportActivate, version);
}

const std::string UNTOUCHED(128, '#');

// A 3 x 3 map, values 0..1, no real-world information.
std::string smallMap() {
    static const std::string path = writeR32("small.r32", {0.0f, 0.25f, 0.5f, 0.125f, 1.0f, 0.75f, 0.5f, 0.5f, 0.0f});
    return path;
}

struct Bounds {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
};
Bounds boundsOf(const HostPoints& points) {
    Bounds b;
    for (const auto& p : points) {
        for (int k = 0; k < 3; ++k) {
            b.lo[k] = std::min(b.lo[k], p[k]);
            b.hi[k] = std::max(b.hi[k], p[k]);
        }
    }
    return b;
}

bool hasPoint(const HostModel& host, float x, float y, float z) {
    for (const auto& p : host.points)
        if (p[0] == x && p[1] == y && p[2] == z) return true;
    return false;
}

// The UV map is the points' place on the map: u across x from west to east,
// v along z from south to north, 0 and 1 at the edges, for every mesh type.
void expectUvsFollowTheMap(const HostModel& host, const char* name) {
    EXPECT_EQ(host.vmapCalls, 1) << name;
    EXPECT_EQ(host.vmapType, LWVMAP_TXUV) << name;
    EXPECT_EQ(host.vmapDimension, 2) << name;
    EXPECT_EQ(host.vmapName, "Terravane") << name;
    ASSERT_EQ(host.uvs.size(), host.points.size()) << name;
    const Bounds b = boundsOf(host.points);
    float lowUv[2] = {1, 1}, highUv[2] = {0, 0};
    for (size_t i = 0; i < host.points.size(); ++i) {
        const float u = (host.points[i][0] - b.lo[0]) / (b.hi[0] - b.lo[0]);
        const float v = (host.points[i][2] - b.lo[2]) / (b.hi[2] - b.lo[2]);
        ASSERT_NEAR(host.uvs[i][0], u, 1e-5) << name << " point " << i;
        ASSERT_NEAR(host.uvs[i][1], v, 1e-5) << name << " point " << i;
        for (int k = 0; k < 2; ++k) {
            lowUv[k] = std::min(lowUv[k], host.uvs[i][k]);
            highUv[k] = std::max(highUv[k], host.uvs[i][k]);
        }
    }
    EXPECT_EQ(lowUv[0], 0.0f) << name;
    EXPECT_EQ(lowUv[1], 0.0f) << name;
    EXPECT_EQ(highUv[0], 1.0f) << name;
    EXPECT_EQ(highUv[1], 1.0f) << name;
}

// Every polygon tagged with the surface, the surface named, done last.
void expectCompleteHandOver(const HostModel& host, const char* name) {
    EXPECT_EQ(host.objectLocal.result, IPSTAT_OK) << name;
    EXPECT_EQ(host.message(), UNTOUCHED) << name;
    EXPECT_EQ(host.objectCalls(), "layer pivot vmap point*" + std::to_string(host.points.size()) + " polygon*" +
                                      std::to_string(host.polygons.size()) + " surface done")
        << name;
    EXPECT_EQ(host.layerNumber, 1) << name;
    EXPECT_EQ(host.layerName, nullptr) << name;
    EXPECT_EQ(host.pivot, (std::array<float, 3>{{0, 0, 0}})) << name;
    EXPECT_EQ(host.tagNames, std::vector<std::string>{"Terravane"}) << name;
    for (int32_t tag : host.polygonTag) ASSERT_EQ(tag, 0) << name;
    EXPECT_EQ(host.surfaceBase, "Terravane") << name;
    EXPECT_EQ(host.surfaceRef, "Terravane") << name;
    EXPECT_TRUE(host.faults.empty()) << name << ": " << host.faults.front();
    expectUvsFollowTheMap(host, name);
    // Smooth shading: 89.5 degrees as the surface's smoothing angle.
    EXPECT_FLOAT_EQ(static_cast<float>(host.smoothingAngle()), 1.562070f) << name;
}

TEST(ObjectImport, ProposedOptionsAndBudget) {
    struct Case {
        const char* name;
        uint32_t width, height;
        uint8_t realSizes, realElevation;
        float minIn, maxIn;
        float sizeX, sizeZ, minElevation, maxElevation, density;
        uint32_t budget;  // at the proposed density
    } cases[] = {
        {"Wide", 200, 100, 0, 0, -3, 900, 20, 10, 0, 1, 0.1f, 3940},
        {"Tall", 100, 200, 0, 0, -3, 900, 10, 20, 0, 1, 0.1f, 3940},
        {"Square", 50, 50, 0, 0, -3, 900, 20, 20, 0, 1, 0.1f, 480},
        {"ElevationOnlyKeepsRange", 300, 100, 0, 1, -3, 900, 20, 6.66666698f, -3, 900, 0.1f, 5920},
        {"RealSizesTakenAsTheyAre", 1201, 1201, 1, 0, -3, 900, 78714.57f, 111132.0f, -3, 900, 0.1f, 288000},
        {"TenMillionIsNotAbove", 5001, 1001, 0, 0, 0, 1, 20, 4.0031996f, 0, 1, 0.1f, 1000000},
        {"AboveTenMillion", 4000, 3000, 0, 0, 0, 1, 20, 15, 0, 1, 0.01f, 239860},
        {"HundredMillionIsNotAbove", 10001, 5001, 0, 0, 0, 1, 20, 10.001f, 0, 1, 0.01f, 1000000},
        {"AboveHundredMillion", 10001, 10001, 0, 0, 0, 1, 20, 20, 0, 1, 0.001f, 200000},
    };
    for (const Case& c : cases) {
        ElevationGrid grid{};
        grid.width = c.width;
        grid.height = c.height;
        grid.hasRealWorldSizes = c.realSizes;
        grid.hasRealWorldElevation = c.realElevation;
        grid.sizeX = 78714.57f;
        grid.sizeZ = 111132.0f;
        grid.minElevation = c.minIn;
        grid.maxElevation = c.maxIn;
        ImportOptions options;
        const int32_t count = fullGridTriangleCount(&grid);
        proposeImportOptions(&grid, count, &options);
        EXPECT_EQ(options.meshSizeX, c.sizeX) << c.name;
        EXPECT_FLOAT_EQ(options.meshSizeZ, c.sizeZ) << c.name;
        EXPECT_EQ(grid.minElevation, c.minElevation) << c.name;
        EXPECT_EQ(grid.maxElevation, c.maxElevation) << c.name;
        EXPECT_EQ(options.density, c.density) << c.name;
        EXPECT_EQ(options.maxError, 0.01f) << c.name;
        EXPECT_EQ(options.meshType, 2) << c.name;
        EXPECT_EQ(options.holeFill, FILL_RIM_MEAN) << c.name;
        EXPECT_EQ(triangleBudget(count, options.density), c.budget) << c.name;
    }
    // The budget is defined whatever the density.
    EXPECT_EQ(triangleBudget(INT32_MAX, 1.0f), 2147483648u);
    EXPECT_EQ(triangleBudget(1000, -0.5f), 0u);
    // A positive density is honoured down to the smallest mesh, 2 triangles.
    EXPECT_EQ(triangleBudget(1000, 0.001f), 2u);
    EXPECT_EQ(triangleBudget(1000, std::numeric_limits<float>::denorm_min()), 2u);
    EXPECT_EQ(triangleBudget(1000, 0.0f), 0u);
    EXPECT_EQ(triangleBudget(2000000000, 0.001f), 2000000u);
    EXPECT_EQ(triangleBudget(1000, std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(triangleBudget(INT32_MAX, 1e10f), UINT32_MAX);
}

TEST(ObjectImport, WrongVersionLeavesTheLocalUntouched) {
    for (int version : {4, 0, 6, -5}) {
        HostModel host;
        host.objectLocal.filename = smallMap().c_str();
        LWObjectImport before = host.objectLocal;
        EXPECT_EQ(objectImportActivate(version, HostModel::global, &host.objectLocal, nullptr), AFUNC_BADVERSION)
            << version;
        EXPECT_EQ(std::memcmp(&before, &host.objectLocal, sizeof before), 0) << version;
        EXPECT_EQ(host.message(), UNTOUCHED) << version;
        EXPECT_TRUE(host.calls.empty()) << version;
        EXPECT_TRUE(host.servicesAsked.empty()) << version;
    }
}

TEST(ObjectImport, EarlyWaysOut) {
    struct Case {
        const char* name;
        std::string path;
        std::string services;
        bool confirm;
        int result;
        bool panelShown;
        const char* objectCalls;
        std::string message;  // how the failure buffer starts; "" for untouched
    } cases[] = {
        {"MissingFile", tempPath("nothing-here.r32"), "LWPanelServices 3", true, IPSTAT_BADFILE, false, "",
         "nothing-here.r32: no such file"},
        {"MissingFileUnknownEnding", tempPath("nothing-here.xyz"), "LWPanelServices 3", true, IPSTAT_BADFILE, false, "",
         "nothing-here.xyz: no such file"},
        {"UnknownEnding", writeTempFile("map.xyz", std::string(64, '\0')), "LWPanelServices 3", true, IPSTAT_NOREC,
         false, "", "map.xyz: not an elevation map this module reads (the name must end in dem, r32,"},
        // No base name: the whole path is named.
        {"AFolder", tempPath(""), "LWPanelServices 3", true, IPSTAT_NOREC, false, "",
         tempPath("") + ": not an elevation map"},
        {"AFolderNamedLikeATile", [] {
             const std::string folder = tempPath("N45W122-folder.hgt");
             mkdir(folder.c_str(), 0700);
             return folder;
         }(), "LWPanelServices 3", true, IPSTAT_NOREC, false, "", "N45W122-folder.hgt: is a folder"},
        {"ShortGreyMap", writePgm("short.pgm", 3, 2, 255, {1, 2, 3, 4}), "LWPanelServices 3", true, IPSTAT_BADFILE,
         false, "", "short.pgm: the text ends after 4 of 3 x 2 samples"},
        {"TruncatedTile", writeHgt("N45W122.hgt", {1, 2, 3, 4, 5, 6, 7, 8}), "LWPanelServices 3", true, IPSTAT_BADFILE,
         false, "", "N45W122.hgt: 16 bytes: not a square tile of 16-bit samples (3 x 3 needs 18)"},
        {"Cancelled", smallMap(), "LWPanelServices 3", false, IPSTAT_ABORT, true, "", ""},
        {"NoPanelServices", smallMap(), "", true, IPSTAT_ABORT, false, "", ""},
        {"OneColumnCannotBeMeshed", writePgm("column.pgm", 1, 5, 9, {1, 2, 3, 4, 5}), "LWPanelServices 3", true,
         IPSTAT_FAILED, true, "layer pivot", ""},
    };
    for (const Case& c : cases) {
        HostModel host;
        host.script.panelServices = c.services;
        host.script.confirm = c.confirm;
        EXPECT_EQ(importObject(host, c.path), AFUNC_OK) << c.name;
        EXPECT_EQ(host.objectLocal.result, c.result) << c.name;
        EXPECT_EQ(!host.panels.empty(), c.panelShown) << c.name;
        EXPECT_EQ(host.objectCalls(), c.objectCalls) << c.name;
        if (c.message.empty()) {
            EXPECT_EQ(host.message(), UNTOUCHED) << c.name;
        } else {
            EXPECT_EQ(host.message().rfind(c.message, 0), 0u) << c.name << ": " << host.message();
            EXPECT_EQ(host.message().find('\n'), std::string::npos) << c.name;
        }
        EXPECT_TRUE(host.faults.empty()) << c.name;
    }
}

// A map without real-world information is 20 units on its longer side,
// centred on the origin, its elevations 0..1.
TEST(ObjectImport, PlainMapIsCentredAndSized) {
    struct Case {
        const char* name;
        uint32_t width, height;
        double densityPercent;  // < 0: as proposed
        float sizeX, sizeZ;
        size_t points, polygons;  // 0: not checked (a scaled grid)
    } cases[] = {
        {"WideAsProposed", 200, 100, -1, 20, 10, 0, 0},
        {"WideFullDensity", 200, 100, 100, 20, 10, 20000, 39402},
        {"TallAsProposed", 100, 200, -1, 10, 20, 0, 0},
    };
    for (const Case& c : cases) {
        // All zero but the sample that is stored as row 0, column 0 (the
        // first sample of the file's last row: grey maps are stored bottom up).
        std::vector<uint32_t> values(c.width * c.height, 0);
        values[(c.height - 1) * c.width] = 255;
        const std::string path = writePgm(std::string(c.name) + ".pgm", c.width, c.height, 255, values);
        HostModel host;
        if (c.densityPercent >= 0) host.script.answers["Mesh density"] = c.densityPercent;
        ASSERT_EQ(importObject(host, path), AFUNC_OK) << c.name;
        expectCompleteHandOver(host, c.name);

        ASSERT_NE(host.control("Size X"), nullptr) << c.name;
        EXPECT_EQ(host.control("Size X")->number, c.sizeX) << c.name;
        EXPECT_EQ(host.control("Size Z")->number, c.sizeZ) << c.name;
        EXPECT_EQ(host.control("Minimum Elevation")->number, 0.0) << c.name;
        EXPECT_EQ(host.control("Maximum Elevation")->number, 1.0) << c.name;

        const Bounds b = boundsOf(host.points);
        EXPECT_EQ(b.lo[0], -c.sizeX / 2) << c.name;
        EXPECT_EQ(b.hi[0], c.sizeX / 2) << c.name;
        EXPECT_EQ(b.lo[2], -c.sizeZ / 2) << c.name;
        EXPECT_EQ(b.hi[2], c.sizeZ / 2) << c.name;
        EXPECT_EQ(b.lo[1], 0.0f) << c.name;
        EXPECT_EQ(b.hi[1], 1.0f) << c.name;
        EXPECT_TRUE(hasPoint(host, -c.sizeX / 2, 1.0f, -c.sizeZ / 2)) << c.name;
        if (c.points) {
            EXPECT_EQ(host.points.size(), c.points) << c.name;
            EXPECT_EQ(host.polygons.size(), c.polygons) << c.name;
        } else {
            // The proposed density of 0.1 gives at most a tenth of the full count.
            const size_t full = (2 * c.width - 2) * (c.height - 1);
            EXPECT_GT(host.polygons.size(), 0u) << c.name;
            EXPECT_LE(host.polygons.size(), full / 10) << c.name;
        }
    }
}

// The UV map drapes the image import's picture of the same file: the pixel
// at a point's (u, 1 - v) is the point's height, whether the format stores
// its rows north first (SRTM) or south first (Terragen).
TEST(ObjectImport, ImagePictureOfTheMapDrapesOnItsUvMap) {
    const struct {
        const char* name;
        std::string path;
        uint32_t width, height;
    } cases[] = {
        {"NorthFirst", writeHgt("drape.hgt", {100, 200, 300, 400, 500, 600, 700, 800, 900}), 3, 3},
        {"SouthFirst", writeTerragen("drape.ter", 3, 2, 16384, {0, 4, 8, 12, 16, 20}), 3, 2},
    };
    for (const auto& c : cases) {
        HostModel object;
        object.script.answers = {{"Mesh type", 0}, {"Mesh density", 100}};
        ASSERT_EQ(importObject(object, c.path), AFUNC_OK) << c.name;
        expectCompleteHandOver(object, c.name);
        ASSERT_EQ(object.points.size(), size_t(c.width) * c.height) << c.name;
        const double low = object.control("Minimum Elevation")->number;
        const double high = object.control("Maximum Elevation")->number;

        HostModel image;
        image.imageLocal.filename = c.path.c_str();
        ASSERT_EQ(image.runImageImport(imageImportActivate, 5), AFUNC_OK) << c.name;
        ASSERT_EQ(image.imageLocal.result, IPSTAT_OK) << c.name;
        for (size_t i = 0; i < object.points.size(); ++i) {
            const int column = static_cast<int>(std::lround(object.uvs[i][0] * (c.width - 1)));
            const int line = static_cast<int>(std::lround((1.0f - object.uvs[i][1]) * (c.height - 1)));
            float pixel;
            std::memcpy(&pixel, image.lineBytes(line).data() + 4 * column, 4);
            EXPECT_NEAR(pixel, (object.points[i][1] - low) / (high - low), 1e-6) << c.name << " point " << i;
        }
    }
}

// Real-world maps: the elevation range and sizes come from the file, and the
// chosen scale divides what its variant says.
TEST(ObjectImport, RealWorldMapsAreScaled) {
    struct Case {
        const char* name;
        const char* file;
        const char* scaleLabel;
        int scaleItem;
        double divisor;
        bool sizesScaled;
    } cases[] = {
        {"ElevationOnlyFixed", "tile.hgt", "Vertical scale", 0, 1, false},
        {"ElevationOnlyHundredth", "tile.hgt", "Vertical scale", 2, 100, false},
        {"SizesTenth", "N45W122.hgt", "Scale", 1, 10, true},
    };
    for (const Case& c : cases) {
        const std::string path = writeHgt(c.file, {100, 200, 300, 400, 500, 600, 700, 800, 900});
        HostModel host;
        host.script.answers = {{c.scaleLabel, c.scaleItem}, {"Mesh density", 100}};
        ASSERT_EQ(importObject(host, path), AFUNC_OK) << c.name;
        expectCompleteHandOver(host, c.name);
        ASSERT_NE(host.control(c.scaleLabel), nullptr) << c.name;
        EXPECT_EQ(host.points.size(), 9u) << c.name;
        EXPECT_EQ(host.control("Minimum Elevation")->number, 100.0) << c.name;
        EXPECT_EQ(host.control("Maximum Elevation")->number, 900.0) << c.name;

        const Bounds b = boundsOf(host.points);
        EXPECT_FLOAT_EQ(b.lo[1], static_cast<float>(100 / c.divisor)) << c.name;
        EXPECT_FLOAT_EQ(b.hi[1], static_cast<float>(900 / c.divisor)) << c.name;
        const double sizeDivisor = c.sizesScaled ? c.divisor : 1.0;
        const double sizeX = host.control("Size X")->number;
        const double sizeZ = host.control("Size Z")->number;
        if (!c.sizesScaled) {
            EXPECT_EQ(sizeX, 20.0) << c.name;
            EXPECT_EQ(sizeZ, 20.0) << c.name;
        }
        EXPECT_FLOAT_EQ(b.hi[0], static_cast<float>(sizeX / sizeDivisor / 2)) << c.name;
        EXPECT_FLOAT_EQ(b.lo[2], static_cast<float>(-sizeZ / sizeDivisor / 2)) << c.name;
    }
}

// A sample at sea level comes back as a height of 0: its normalised
// elevation, rounded, gave a few units in the last place of the minimum
// (-5.96e-08 for -1 to 40, 9.5e-07 for -10 to 29). The other heights keep
// their arithmetic.
TEST(ObjectImport, SeaLevelIsZero) {
    const std::vector<int16_t> ranges[] = {{-1, 0, 40, 0, 5, 0, -1, 40, 0}, {-10, 0, 29, 0, 7, 0, 3, 29, 0}};
    for (const std::vector<int16_t>& samples : ranges) {
        const std::string name = "from " + std::to_string(samples[0]) + " to " + std::to_string(samples[2]);
        HostModel host;
        host.script.answers = {{"Mesh type", 0}, {"Mesh density", 100}};
        ASSERT_EQ(importObject(host, writeHgt("sea.hgt", samples)), AFUNC_OK) << name;
        expectCompleteHandOver(host, name.c_str());
        ASSERT_EQ(host.points.size(), 9u) << name;
        int seaLevel = 0;
        for (const auto& point : host.points) {
            if (std::fabs(point[1]) < 1e-3f) {
                EXPECT_EQ(point[1], 0.0f) << name;
                ++seaLevel;
            }
        }
        EXPECT_EQ(seaLevel, 4) << name;
        const Bounds b = boundsOf(host.points);
        EXPECT_EQ(b.lo[1], static_cast<float>(samples[0])) << name;
        EXPECT_EQ(b.hi[1], static_cast<float>(samples[2])) << name;
    }
}

TEST(ObjectImport, HostRefusingAPointOrAPolygon) {
    struct Case {
        const char* name;
        long refusePoint, refusePolygon;
        const char* message;
        const char* objectCalls;
    } cases[] = {
        {"FirstPoint", 0, -1, "Couldn't create point.", "layer pivot vmap point"},
        {"LastPoint", 8, -1, "Couldn't create point.", "layer pivot vmap point*9"},
        {"FirstPolygon", -1, 0, "Couldn't create facet.", "layer pivot vmap point*9 polygon"},
        {"FourthPolygon", -1, 3, "Couldn't create facet.", "layer pivot vmap point*9 polygon*4"},
    };
    for (const Case& c : cases) {
        HostModel host;
        host.script.answers = {{"Mesh density", 100}};
        host.script.refusePointAt = c.refusePoint;
        host.script.refusePolygonAt = c.refusePolygon;
        ASSERT_EQ(importObject(host, smallMap()), AFUNC_OK) << c.name;
        EXPECT_EQ(host.objectLocal.result, IPSTAT_FAILED) << c.name;
        EXPECT_EQ(host.message(), c.message) << c.name;
        // The terminating zero and nothing more was written.
        EXPECT_EQ(host.failedBuf[std::strlen(c.message) + 1], '#') << c.name;
        EXPECT_EQ(host.objectCalls(), c.objectCalls) << c.name;
        for (int32_t tag : host.polygonTag) EXPECT_EQ(tag, 0) << c.name;
        EXPECT_TRUE(host.faults.empty()) << c.name;
    }
}

TEST(ObjectImport, MessageIsCutToTheHostsBuffer) {
    struct Case {
        const char* name;
        int32_t failedLen;
        std::string expected;  // the whole buffer afterwards, up to 30 bytes
    } cases[] = {
        {"Five", 5, std::string("Coul\0", 5) + std::string(25, '#')},
        {"One", 1, std::string(1, '\0') + std::string(29, '#')},
        {"Zero", 0, std::string(30, '#')},
        {"Negative", -4, std::string(30, '#')},
        {"ExactFit", 23, std::string("Couldn't create point.\0", 23) + std::string(7, '#')},
        {"OneShort", 22, std::string("Couldn't create point\0", 22) + std::string(8, '#')},
    };
    for (const Case& c : cases) {
        HostModel host;
        host.script.refusePointAt = 0;
        host.objectLocal.failedLen = c.failedLen;
        ASSERT_EQ(importObject(host, smallMap()), AFUNC_OK) << c.name;
        EXPECT_EQ(host.objectLocal.result, IPSTAT_FAILED) << c.name;
        EXPECT_EQ(std::string(host.failedBuf.data(), 30), c.expected) << c.name;
    }
    HostModel host;  // a host without a buffer
    host.script.refusePointAt = 0;
    host.objectLocal.failedBuf = nullptr;
    ASSERT_EQ(importObject(host, smallMap()), AFUNC_OK);
    EXPECT_EQ(host.objectLocal.result, IPSTAT_FAILED);
}

// Every allocation of a whole import is made to fail in turn, until the import
// no longer reaches the failing one. Each failure answers its documented result
// with a consistent sequence of host calls; the sanitizer build sees the leaks.
TEST(ObjectImport, EveryAllocationFailureIsReported) {
    // One missing sample so that hole filling runs (and allocates) too.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string path = writeR32("walk.r32", {0.0f, 0.25f, 0.5f, 0.75f, 0.125f, nan, 1.0f, 0.5f, 0.5f, 0.5f,
                                                    0.0f, 0.25f, 0.75f, 0.5f, 0.25f, 1.0f});
    long total = 0;
    {
        HostModel host;
        failAllocationAt(0);
        ASSERT_EQ(importObject(host, path), AFUNC_OK);
        total = allocationsSince();
        expectCompleteHandOver(host, "NoFailure");
    }
    ASSERT_GE(total, 4);
    for (long n = 1; n <= total + 1; ++n) {
        HostModel host;
        failAllocationAt(n);
        ASSERT_EQ(importObject(host, path), AFUNC_OK) << n;
        const long attempted = allocationsSince();
        failAllocationAt(0);
        const int result = host.objectLocal.result;
        SCOPED_TRACE("failing allocation " + std::to_string(n) + " of " + std::to_string(total));
        EXPECT_TRUE(host.faults.empty());
        if (n > total) {
            EXPECT_LT(attempted, n);
            expectCompleteHandOver(host, "PastTheLast");
            continue;
        }
        ASSERT_GE(attempted, n);
        if (n == 1) {  // the grid's raster
            EXPECT_EQ(result, IPSTAT_NOREC);
        }
        if (n == total - 2) {
            EXPECT_EQ(host.message(), "Couldn't allocate memory for points.");
        }
        if (n >= total - 2) {
            EXPECT_EQ(result, IPSTAT_FAILED);
        }
        switch (result) {
            case IPSTAT_NOREC:
            case IPSTAT_BADFILE:
                EXPECT_TRUE(host.panels.empty());
                EXPECT_EQ(host.objectCalls(), "");
                EXPECT_EQ(host.message().rfind("walk.r32: no memory", 0), 0u) << host.message();
                break;
            case IPSTAT_FAILED:
                // A mesher or a hand-over list: after the panel, before any point.
                EXPECT_EQ(host.objectCalls(), "layer pivot");
                if (n != total - 2) {
                    EXPECT_EQ(host.message(), UNTOUCHED);
                }
                break;
            case IPSTAT_OK:
                // Only conditioning may absorb a failure; the object is whole.
                expectCompleteHandOver(host, "Absorbed");
                for (const auto& p : host.points) EXPECT_TRUE(p[1] >= 0.0f && p[1] <= 1.0f);
                break;
            default:
                ADD_FAILURE() << "unexpected result " << result;
        }
    }
}

std::vector<float> sortedHeights(const HostPoints& points) {
    std::vector<float> heights;
    for (const auto& p : points) heights.push_back(p[1]);
    std::sort(heights.begin(), heights.end());
    return heights;
}

// A map with missing samples gets "Fill holes" after "Mesh density", before
// the status line, read last. Unanswered or answered "Rim mean", every point
// is where the rim-mean fill has always put it; "Smooth" meshes the smooth
// fill. The full-density point-sampled grid has a point at every sample, at
// the sample's height (the map has no real-world elevation: range 0..1).
TEST(ObjectImport, HoleFillPopupChoosesTheFill) {
    const std::string path = writeMapWithHole("object-hole.r32");
    std::vector<float> rimMean = conditionedSamples(path, FILL_RIM_MEAN);
    std::vector<float> smooth = conditionedSamples(path, FILL_SMOOTH);
    ASSERT_NE(rimMean, smooth);
    std::sort(rimMean.begin(), rimMean.end());
    std::sort(smooth.begin(), smooth.end());
    struct Case {
        const char* name;
        bool answered;
        int fillItem;
        const std::vector<float>* heights;
    } cases[] = {
        {"Unanswered", false, 0, &rimMean},
        {"RimMean", true, 0, &rimMean},
        {"Smooth", true, 1, &smooth},
    };
    HostPoints unanswered;
    for (const Case& c : cases) {
        HostModel host;
        host.script.answers = {{"Mesh type", 0}, {"Mesh density", 100}};
        if (c.answered) host.script.answers["Fill holes"] = c.fillItem;
        ASSERT_EQ(importObject(host, path), AFUNC_OK) << c.name;
        expectCompleteHandOver(host, c.name);
        ASSERT_EQ(host.points.size(), 64u) << c.name;
        EXPECT_EQ(sortedHeights(host.points), *c.heights) << c.name;
        if (!c.answered) {
            unanswered = host.points;
        } else if (c.fillItem == 0) {
            EXPECT_EQ(host.points, unanswered) << c.name;
        }
        const HostPanel& panel = *host.panels[0];
        ASSERT_EQ(panel.controls.size(), 10u) << c.name;
        EXPECT_EQ(panel.controls[7]->label, "Mesh density") << c.name;
        EXPECT_EQ(panel.controls[8]->typeName, "PopupControl") << c.name;
        EXPECT_EQ(panel.controls[8]->label, "Fill holes") << c.name;
        EXPECT_EQ(panel.controls[9]->typeName, "TextControl") << c.name;
        EXPECT_EQ(host.gets.back(), "Fill holes") << c.name;
    }
    // Without missing samples: the panel of every other map, answer or not.
    HostModel host;
    host.script.answers = {{"Fill holes", 1}};
    ASSERT_EQ(importObject(host, smallMap()), AFUNC_OK);
    expectCompleteHandOver(host, "NoHoles");
    EXPECT_EQ(host.panels[0]->controls.size(), 9u);
    EXPECT_EQ(host.control("Fill holes"), nullptr);
    EXPECT_EQ(host.gets.back(), "Mesh type");
}

// "Leave open" on the full-density grid: no polygon has a point on the
// 3 x 3 hole, every point handed over is a sample that was read (the rim
// means reach no point) and is used by a polygon, and the UV map and the
// surface are as for any object; so for the adaptive mesh.
TEST(ObjectImport, LeaveOpenHandsOverNoPointOfAHole) {
    const std::string path = writeMapWithHole("object-open.r32");
    std::vector<float> read = conditionedSamples(path, FILL_RIM_MEAN);
    ASSERT_EQ(read.size(), 64u);
    std::vector<float> valid;
    for (size_t i = 0; i < 64; ++i) {
        const size_t x = i % 8, y = 7 - i / 8;  // stored row 0 is the file's last
        if (!(x >= 2 && x <= 4 && y >= 3 && y <= 5)) valid.push_back(read[i]);
    }
    std::sort(valid.begin(), valid.end());

    HostModel host;
    host.script.answers = {{"Mesh type", 0}, {"Mesh density", 100}, {"Fill holes", 2}};
    ASSERT_EQ(importObject(host, path), AFUNC_OK);
    expectCompleteHandOver(host, "Open");
    EXPECT_EQ(sortedHeights(host.points), valid);
    std::vector<int> used(host.points.size(), 0);
    for (const auto& polygon : host.polygons)
        for (auto point : polygon) used.at(point) = 1;
    EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0);
    // Of the full grid's 98 triangles, those with a corner in the hole go.
    EXPECT_GT(host.polygons.size(), 50u);
    EXPECT_LT(host.polygons.size(), 98u);

    // The adaptive mesh likewise: its points are valid samples (those
    // on planes it needs not), none of the hole.
    HostModel adaptive;
    adaptive.script.answers = {{"Mesh type", 3}, {"Max error for Adaptive", 0}, {"Mesh density", 100}, {"Fill holes", 2}};
    ASSERT_EQ(importObject(adaptive, path), AFUNC_OK);
    expectCompleteHandOver(adaptive, "OpenAdaptive");
    // A map whose one valid sample lies in no cell of valid corners keeps no
    // triangle: the import fails with its reason before any point.
    std::vector<float> lone(16, std::nanf(""));
    lone[5] = 0.5f;
    for (int meshType : {0, 3}) {
        HostModel empty;
        empty.script.answers = {{"Mesh type", meshType}, {"Mesh density", 100}, {"Fill holes", 2}};
        ASSERT_EQ(importObject(empty, writeR32("lone-sample.r32", lone)), AFUNC_OK);
        EXPECT_EQ(empty.objectLocal.result, IPSTAT_FAILED) << meshType;
        EXPECT_EQ(empty.objectCalls(), "layer pivot") << meshType;
        EXPECT_EQ(empty.message(), "No triangle is left outside the holes: fill them, or mesh more finely.") << meshType;
    }
    const std::vector<float> adaptiveHeights = sortedHeights(adaptive.points);
    EXPECT_TRUE(std::includes(valid.begin(), valid.end(), adaptiveHeights.begin(), adaptiveHeights.end()));
    EXPECT_GT(adaptive.polygons.size(), 20u);
}

}  // namespace
