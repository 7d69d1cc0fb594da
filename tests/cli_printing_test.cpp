// Printing from the command-line host, end to end: `terravane object` with
// --solid, --fit, --exaggerate and --up writes STL files that are read back
// and checked as a slicer would take them (corners joined by coordinates):
// closed, every edge used once each way, Euler characteristic 2, one part,
// no sliver, z up and not mirrored, sized by --fit, and holding the volume
// of the prism under the same import's plain surface. Every mesh type, a map
// without real-world sizes, a tile with them and (where ../shared/fixtures
// is present) a real SRTM tile. Where Debian's admesh is installed, it
// reports on each file too. Also the option checks.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "map_files.h"
#include "mesh_file_reading.h"
#include "solid_checks.h"
#include "test_support.h"
#include "tools/terrain_generator.h"

namespace {

// 30 x 20 grey levels: no real-world sizes, 20 units on the longer side.
std::string smallMap() {
    std::vector<uint32_t> values;
    for (uint32_t r = 0; r < 20; ++r)
        for (uint32_t c = 0; c < 30; ++c) values.push_back((c * c + 7 * r * c + 3 * r) % 97 + (c > 20 ? 100 : 0));
    return writePgm("small.pgm", 30, 20, 255, values);
}

// 65 x 65 generated heights with a tile's name: real-world sizes in metres.
std::string sizedTile() {
    TerrainRecipe recipe;
    recipe.width = recipe.height = 65;
    recipe.featureCells = 16.0f;
    return writeTempFile("N46E008.hgt", encodeHgt(generateTerrain(recipe)));
}

bool haveAdmesh() {
    static const bool installed = std::system("command -v admesh >/dev/null 2>&1") == 0;
    return installed;
}

// Admesh's counts by the label it prints them under; empty when admesh is
// not installed.
std::map<std::string, double> admeshReport(const std::string& stl) {
    std::map<std::string, double> report;
    if (!haveAdmesh()) return report;
    std::string command = "admesh '" + stl + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return report;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
    for (const char* label : {"Number of parts", "Volume", "Degenerate facets", "Edges fixed", "Facets removed",
                              "Facets added", "Facets reversed", "Backwards edges", "Normals fixed"}) {
        size_t at = text.find(std::string(label) + " ");
        double value;
        if (at != std::string::npos && std::sscanf(text.c_str() + text.find(':', at) + 1, "%lf", &value) == 1)
            report[label] = value;
    }
    return report;
}

struct Surface {
    std::vector<float> points;  // as the OBJ holds them: y up
    std::vector<uint32_t> triangles;
};

// The plain import's surface: an OBJ, y up, with the same panel answers.
Surface plainSurface(const std::string& map, const std::vector<std::string>& answers) {
    std::string obj = tempPath("plain.obj");
    std::vector<std::string> args = {"object", map, "-o", obj};
    args.insert(args.end(), answers.begin(), answers.end());
    CommandResult run = runTerravane(args);
    EXPECT_EQ(run.exitStatus, 0) << map << ": " << run.err;
    MeshFile mesh = readObj(obj);
    return Surface{mesh.points, mesh.triangles};
}

enum PrintMap {
    SMALL_MAP,   // smallMap()
    SIZED_TILE,  // sizedTile()
    REAL_TILE,   // the fixtures' SRTM tile of Kauai, 1201 x 1201
};

struct PrintCase {
    const char* name;
    PrintMap map;
    std::vector<std::string> answers;  // panel answers, the same for both imports
    double exaggeration;
    double fit;                        // 0 for none
    double depth;
};

// What --exaggerate and --fit make of the plain surface, in the STL's frame
// (x, -z, y of the OBJ's), as the printed file should hold it; and its base.
Surface expectedTop(const Surface& plain, const PrintCase& c, double* base) {
    double low = plain.points[1], lowX = plain.points[0], highX = lowX, lowZ = plain.points[2], highZ = lowZ;
    for (size_t i = 0; i < plain.points.size(); i += 3) {
        low = std::min(low, double(plain.points[i + 1]));
        lowX = std::min(lowX, double(plain.points[i])), highX = std::max(highX, double(plain.points[i]));
        lowZ = std::min(lowZ, double(plain.points[i + 2])), highZ = std::max(highZ, double(plain.points[i + 2]));
    }
    const double scale = c.fit > 0 ? c.fit / std::max(highX - lowX, highZ - lowZ) : 1.0;
    Surface top{plain.points, plain.triangles};
    for (size_t i = 0; i < top.points.size(); i += 3) {
        const double height = low + (plain.points[i + 1] - low) * c.exaggeration;
        top.points[i] = float(plain.points[i] * scale);
        top.points[i + 1] = float(-plain.points[i + 2] * scale);
        top.points[i + 2] = float(height * scale);
    }
    // The OBJ's frame and the STL's are both right-handed: the corners keep their order.
    *base = low * scale - c.depth;
    return top;
}

const std::vector<std::string> GRID_POINT = {"--mesh-type", "grid-point", "--density", "100"};
const std::vector<std::string> GRID_BILINEAR = {"--mesh-type", "grid-bilinear", "--density", "40"};
const std::vector<std::string> SMART_SPLIT = {"--mesh-type", "smart-split", "--density", "60"};
const std::vector<std::string> ADAPTIVE = {"--mesh-type", "adaptive", "--max-error", "0.5", "--density", "30"};
const std::vector<std::string> REAL_ADAPTIVE = {"--mesh-type", "adaptive", "--max-error", "0.2", "--density", "5"};

const PrintCase PRINT_CASES[] = {
    {"SmallMapGridPoint", SMALL_MAP, GRID_POINT, 1.0, 150, 3},
    {"SmallMapGridPointExaggerated", SMALL_MAP, GRID_POINT, 2.5, 150, 3},
    {"SmallMapGridBilinear", SMALL_MAP, GRID_BILINEAR, 1.0, 150, 3},
    {"SmallMapSmartSplit", SMALL_MAP, SMART_SPLIT, 1.0, 150, 3},
    {"SmallMapSmartSplitExaggerated", SMALL_MAP, SMART_SPLIT, 2.5, 150, 3},
    {"SmallMapAdaptive", SMALL_MAP, ADAPTIVE, 1.0, 150, 3},
    {"SmallMapAdaptiveExaggerated", SMALL_MAP, ADAPTIVE, 2.5, 150, 3},
    {"SizedTileGridPoint", SIZED_TILE, GRID_POINT, 1.0, 120, 2},
    {"SizedTileGridPointExaggerated", SIZED_TILE, GRID_POINT, 2.5, 120, 2},
    {"SizedTileGridBilinearExaggerated", SIZED_TILE, GRID_BILINEAR, 2.5, 120, 2},
    {"SizedTileSmartSplit", SIZED_TILE, SMART_SPLIT, 1.0, 120, 2},
    {"SizedTileSmartSplitExaggerated", SIZED_TILE, SMART_SPLIT, 2.5, 120, 2},
    {"SizedTileAdaptive", SIZED_TILE, ADAPTIVE, 1.0, 120, 2},
    {"SizedTileAdaptiveExaggerated", SIZED_TILE, ADAPTIVE, 2.5, 120, 2},
    // Without --fit the import's units stay: a 40 x 7 map, a base 10 units down.
    {"ImportedSizesUnscaled", SMALL_MAP, {"--size-x", "40", "--size-z", "7", "--mesh-type", "adaptive"}, 1.0, 0, 10},
    {"RealTileGridPoint", REAL_TILE, {"--mesh-type", "grid-point", "--density", "5"}, 1.0, 150, 3},
    {"RealTileGridPointExaggerated", REAL_TILE, {"--mesh-type", "grid-point", "--density", "5"}, 1.5, 150, 3},
    {"RealTileSmartSplit", REAL_TILE, {"--mesh-type", "smart-split", "--density", "5"}, 1.0, 150, 3},
    {"RealTileSmartSplitExaggerated", REAL_TILE, {"--mesh-type", "smart-split", "--density", "5"}, 1.5, 150, 3},
    {"RealTileAdaptive", REAL_TILE, REAL_ADAPTIVE, 1.0, 150, 3},
    {"RealTileAdaptiveExaggerated", REAL_TILE, REAL_ADAPTIVE, 1.5, 150, 3},
};

void PrintTo(const PrintCase& c, std::ostream* out) { *out << c.name; }

std::string printMapPath(PrintMap map) {
    switch (map) {
        case SMALL_MAP: return smallMap();
        case SIZED_TILE: return sizedTile();
        case REAL_TILE: return fixturesDir() + "/hgt/N22W160.hgt";
    }
    return "";
}

class CliPrintingSolid : public testing::TestWithParam<PrintCase> {};

}  // namespace

TEST_P(CliPrintingSolid, PrintsAsOneClosedSolid) {
    const PrintCase& c = GetParam();
    if (c.map == REAL_TILE) REQUIRE_FIXTURES();
    if (!haveAdmesh()) std::printf("admesh is not installed: only our own checks run\n");
    const std::string map = printMapPath(c.map);
    const Surface plain = plainSurface(map, c.answers);
    ASSERT_FALSE(plain.triangles.empty()) << c.name;
    std::string stl = tempPath(std::string(c.name) + ".stl");
    std::vector<std::string> args = {"object", map, "-o", stl, "--solid", std::to_string(c.depth)};
    args.insert(args.end(), c.answers.begin(), c.answers.end());
    if (c.exaggeration != 1.0) args.insert(args.end(), {"--exaggerate", std::to_string(c.exaggeration)});
    if (c.fit > 0) args.insert(args.end(), {"--fit", std::to_string(c.fit)});
    CommandResult run = runTerravane(args);
    ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;

    MeshFile file = readStl(stl);
    Surface solid;
    weldCorners(file.corners, &solid.points, &solid.triangles);
    SolidCheck check = checkSolid(solid.points, solid.triangles);
    EXPECT_EQ(check.unpairedEdges, 0u) << c.name;
    EXPECT_EQ(check.euler(), 2) << c.name;
    EXPECT_EQ(check.parts, 1u) << c.name;
    EXPECT_EQ(check.slivers, 0u) << c.name;
    EXPECT_EQ(run.out.find(stl + ": " + std::to_string(solid.points.size() / 3) + " points, " +
                           std::to_string(file.corners.size() / 9) + " triangles"), 0u)
        << c.name << ": the summary counts what was written\n" << run.out;

    double base;
    Surface top = expectedTop(plain, c, &base);
    const double volume = prismVolume(top.points, top.triangles, 2, base);
    EXPECT_GT(check.volume, 0.0) << c.name;
    EXPECT_NEAR(check.volume, volume, 1e-4 * volume) << c.name;
    // Bounds: z from the base to the (exaggerated, fitted) top, the
    // longer horizontal side as long as --fit asked.
    float low[3], high[3];
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = high[axis] = solid.points[axis];
        for (size_t i = axis; i < solid.points.size(); i += 3)
            low[axis] = std::min(low[axis], solid.points[i]), high[axis] = std::max(high[axis], solid.points[i]);
    }
    EXPECT_NEAR(low[2], base, 1e-5 * std::fabs(base) + 1e-6) << c.name;
    if (c.fit > 0) {
        EXPECT_NEAR(std::max(high[0] - low[0], high[1] - low[1]), c.fit, 1e-4 * c.fit) << c.name;
    }
    // Not mirrored, z up: the plain surface's highest point lands where
    // the frames say (east stays +x, north +y), up to rounding.
    size_t peak = 0;
    for (size_t p = 0; p < top.points.size() / 3; ++p)
        if (top.points[3 * p + 2] > top.points[3 * peak + 2]) peak = p;
    const float* want = &top.points[3 * peak];
    bool found = false;
    for (size_t i = 0; i < solid.points.size() && !found; i += 3) {
        found = std::fabs(solid.points[i] - want[0]) <= 1e-4f * (std::fabs(want[0]) + 1) &&
                std::fabs(solid.points[i + 1] - want[1]) <= 1e-4f * (std::fabs(want[1]) + 1) &&
                std::fabs(solid.points[i + 2] - want[2]) <= 1e-4f * (std::fabs(want[2]) + 1);
    }
    EXPECT_TRUE(found) << c.name << ": the peak is not at (" << want[0] << ", " << want[1] << ", " << want[2] << ")";

    std::map<std::string, double> report = admeshReport(stl);
    if (!haveAdmesh()) return;
    ASSERT_EQ(report.size(), 9u) << c.name << ": admesh's report was not understood";
    for (const char* zero : {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added",
                             "Facets reversed", "Backwards edges", "Normals fixed"})
        EXPECT_EQ(report[zero], 0) << c.name << ": admesh's " << zero;
    EXPECT_EQ(report["Number of parts"], 1) << c.name;
    EXPECT_NEAR(report["Volume"], volume, 0.005 * volume) << c.name << ": admesh's volume";
}

INSTANTIATE_TEST_SUITE_P(Cases, CliPrintingSolid, testing::ValuesIn(PRINT_CASES),
                         [](const testing::TestParamInfo<PrintCase>& row) { return std::string(row.param.name); });

namespace {

// 65 x 65 generated heights with voids: a block on the west border, a second
// meeting it along an edge, a third meeting that one only at a corner, a
// lone void, an inner void, and the south-east corner.
std::string tileWithVoids() {
    TerrainRecipe recipe;
    recipe.width = recipe.height = 65;
    recipe.featureCells = 16.0f;
    std::vector<float> heights = generateTerrain(recipe);
    for (int r = 0; r < 65; ++r)
        for (int c = 0; c < 65; ++c)
            if ((c <= 9 && r >= 8 && r <= 20) || (c >= 10 && c <= 17 && r >= 16 && r <= 24) ||
                (c >= 18 && c <= 23 && r >= 25 && r <= 30) || (c == 40 && r == 33) ||
                (c >= 30 && c <= 36 && r >= 44 && r <= 49) || (c >= 57 && r >= 57))
                heights[size_t(r) * 65 + size_t(c)] = -32768.0f;
    return writeTempFile("N46E009.hgt", encodeHgt(heights));
}

// Parts of a surface joined by edges (admesh's parts), not by points alone.
size_t partsByEdges(const std::vector<uint32_t>& triangles) {
    std::vector<size_t> parent(triangles.size() / 3);
    for (size_t t = 0; t < parent.size(); ++t) parent[t] = t;
    auto root = [&](size_t t) {
        while (parent[t] != t) t = parent[t] = parent[parent[t]];
        return t;
    };
    std::map<std::pair<uint32_t, uint32_t>, size_t> firstUse;
    for (size_t h = 0; h < triangles.size(); ++h) {
        const uint32_t a = triangles[h], b = triangles[h - h % 3 + (h + 1) % 3];
        auto used = firstUse.emplace(std::make_pair(std::min(a, b), std::max(a, b)), h / 3);
        if (!used.second) parent[root(h / 3)] = root(used.first->second);
    }
    size_t parts = 0;
    for (size_t t = 0; t < parent.size(); ++t) parts += root(t) == t;
    return parts;
}

}  // namespace

// Holes left open (--fill open) close too: each outline, the holes' and the
// map's, gets its own wall, the base has the surface's holes, and the file
// is one watertight sheet wherever its corners weld (no edge but once each
// way, no sliver), enclosing the prism under the open surface, in as many
// pieces as the surface has; admesh finds nothing to mend.
TEST(CliPrinting, OpenHolesCloseWithTheirOwnWalls) {
    const struct Case {
        const char* name;
        bool realTile;
        std::vector<std::string> answers;
    } cases[] = {
        {"VoidsGridPoint", false, {"--mesh-type", "grid-point", "--density", "100"}},
        {"VoidsSmartSplit", false, {"--mesh-type", "smart-split", "--density", "60"}},
        {"VoidsAdaptive", false, {"--mesh-type", "adaptive", "--max-error", "0.5", "--density", "30"}},
        {"RealTileSmartSplit", true, {"--mesh-type", "smart-split", "--density", "10"}},
        {"RealTileAdaptive", true, {"--mesh-type", "adaptive", "--max-error", "0.2", "--density", "5"}},
    };
    for (const Case& c : cases) {
        if (c.realTile && fixturesDir().empty()) continue;
        const std::string map = c.realTile ? fixturesDir() + "/hgt/N22W160.hgt" : tileWithVoids();
        std::vector<std::string> answers = c.answers;
        answers.insert(answers.end(), {"--fill", "open"});
        const Surface plain = plainSurface(map, answers);
        ASSERT_FALSE(plain.triangles.empty()) << c.name;
        const std::string stl = tempPath(std::string("open-") + c.name + ".stl");
        std::vector<std::string> args = {"object", map, "-o", stl, "--solid", "3", "--fit", "150"};
        args.insert(args.end(), answers.begin(), answers.end());
        CommandResult run = runTerravane(args);
        ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;

        Surface solid;
        weldCorners(readStl(stl).corners, &solid.points, &solid.triangles);
        const SolidCheck check = checkSolid(solid.points, solid.triangles);
        EXPECT_EQ(check.unpairedEdges, 0u) << c.name;
        EXPECT_EQ(check.slivers, 0u) << c.name;
        EXPECT_EQ(check.parts, checkSolid(plain.points, plain.triangles).parts) << c.name;
        const size_t pieces = partsByEdges(plain.triangles);
        EXPECT_GE(pieces, 1u) << c.name;
        const PrintCase shape{c.name, SMALL_MAP, {}, 1.0, 150, 3};
        double base;
        const Surface top = expectedTop(plain, shape, &base);
        const double volume = prismVolume(top.points, top.triangles, 2, base);
        EXPECT_NEAR(check.volume, volume, 1e-3 * volume) << c.name;

        std::map<std::string, double> report = admeshReport(stl);
        if (!haveAdmesh()) continue;
        ASSERT_EQ(report.size(), 9u) << c.name << ": admesh's report was not understood";
        for (const char* zero : {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added",
                                 "Facets reversed", "Backwards edges", "Normals fixed"})
            EXPECT_EQ(report[zero], 0) << c.name << ": admesh's " << zero;
        EXPECT_EQ(report["Number of parts"], double(pieces)) << c.name;
        EXPECT_NEAR(report["Volume"], volume, 0.005 * volume) << c.name << ": admesh's volume";
    }
}

// STL is z up, OBJ and PLY y up, unless --up says otherwise; the same
// received points either way.
TEST(CliPrinting, UpAxisByFormatOrAsked) {
    const std::string map = smallMap();
    const Surface plain = plainSurface(map, {});
    const struct Case {
        const char* name;
        const char* ending;
        const char* up;  // nullptr for the format's own
        bool zUp;
    } cases[] = {
        {"StlDefault", ".stl", nullptr, true},
        {"StlAskedY", ".stl", "y", false},
        {"ObjAskedZ", ".obj", "z", true},
        {"PlyAskedZ", ".ply", "z", true},
        {"PlyDefault", ".ply", nullptr, false},
    };
    for (const Case& c : cases) {
        std::string out = tempPath(std::string("up") + c.ending);
        std::vector<std::string> args = {"object", map, "-o", out};
        if (c.up) args.insert(args.end(), {"--up", c.up});
        CommandResult run = runTerravane(args);
        ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
        const std::string ending = c.ending;
        MeshFile file = ending == ".stl" ? readStl(out) : ending == ".obj" ? readObj(out) : readPly(out);
        std::vector<float> want;
        for (uint32_t index : plain.triangles) {
            const float* p = &plain.points[3 * size_t(index)];
            if (c.zUp) want.insert(want.end(), {p[0], 0.0f - p[2], p[1]});
            else want.insert(want.end(), {p[0], p[1], p[2]});
        }
        EXPECT_EQ(file.corners, want) << c.name;
    }
}

TEST(CliPrinting, OptionsOutOfRangeAreUsageErrors) {
    const std::string map = smallMap();
    const struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {"SolidZero", {"object", map, "--solid", "0"}, "--solid takes a number above 0, not \"0\""},
        {"SolidNegative", {"object", map, "--solid", "-2"}, "--solid takes a number above 0"},
        {"FitNotANumber", {"object", map, "--fit", "wide"}, "--fit takes a number above 0"},
        {"FitBeyondFloats", {"object", map, "--fit", "1e40"}, "--fit takes a number above 0"},
        {"ExaggerateZero", {"object", map, "--exaggerate=0"}, "--exaggerate takes a number above 0"},
        {"UpSideways", {"object", map, "--up", "x"}, "--up takes z or y, not \"x\""},
        {"SolidImage", {"image", map, "--solid", "3"}, "--solid shapes object imports only"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", tempPath(std::string(c.name) + (args[0] == "image" ? ".png" : ".stl"))});
        CommandResult run = runTerravane(args);
        EXPECT_EQ(run.exitStatus, 1) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(fileExists(args.back())) << c.name;
    }
}
