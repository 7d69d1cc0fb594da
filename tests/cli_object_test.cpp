// The command-line host's object side, end to end: `terravane object` runs the
// built module on tiny maps written here, answers its panel, and writes OBJ,
// PLY and STL files that are read back. Covers the exit statuses, the module
// refusals, the panel variants and answers, the coordinate convention (z
// negated, corners reversed) and the checks on what a module hands over (a
// deliberately faulty module); --fill on maps with and without missing
// samples.
#include <gtest/gtest.h>

#include <link.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "mesh_file_reading.h"
#include "test_support.h"
#include "tools/terrain_generator.h"

namespace {

// A plain (P2) grey map; values row by row from the top of the file.
std::string greyMap(uint32_t width, uint32_t height, uint32_t maximum, const std::vector<uint32_t>& values) {
    std::string text = "P2\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                       std::to_string(maximum) + "\n";
    for (size_t i = 0; i < values.size(); ++i) text += std::to_string(values[i]) + ((i + 1) % width ? " " : "\n");
    return text;
}

// The 200 x 100 map: 0 everywhere but the file's top right corner, which is
// the maximum.
std::string exampleMap() {
    std::vector<uint32_t> values(200 * 100, 0);
    values[199] = 255;
    return writeTempFile("example.pgm", greyMap(200, 100, 255, values));
}

// A 3 x 3 SRTM tile, big-endian 16-bit, 0 to 800 metres.
std::string heightTile(const std::string& name) {
    std::string bytes;
    for (int v = 0; v <= 800; v += 100) {
        bytes += static_cast<char>(v >> 8);
        bytes += static_cast<char>(v & 0xFF);
    }
    return writeTempFile(name, bytes);
}

// The y part of (b - a) x (c - a) of corner triple t in a right-handed frame.
float upwardness(const std::vector<float>& corners, size_t t) {
    const float* a = &corners[9 * t];
    const float* b = a + 3;
    const float* c = a + 6;
    return (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]);
}

// The path of a shared library this process has loaded, "" when none
// matches.
std::string loadedLibraryPath(const char* namePart) {
    struct Search {
        const char* namePart;
        std::string path;
    } search{namePart, ""};
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            Search* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->namePart)) s->path = info->dlpi_name;
            return 0;
        },
        &search);
    return search.path;
}

const std::string FAULTY_MODULE = std::string(TERRAVANE_BIN_DIR) + "/terravane_faulty_module.p";

}  // namespace

TEST(CliObject, PlainMapLandsCentredWithZNegated) {
    std::string map = exampleMap();
    std::string out = tempPath("example.obj");
    CommandResult run = runTerravane({"object", map, "-o", out, "--density", "100", "--mesh-type", "grid-point", "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    nlohmann::json summary = summaryOf(run);
    EXPECT_EQ(summary["result"], 0);
    EXPECT_EQ(summary["activation"], 0);
    EXPECT_EQ(summary["message"], "");
    EXPECT_EQ(summary["points"], 20000);
    EXPECT_EQ(summary["polygons"], 39402);
    EXPECT_EQ(summary["surface"], "Terravane");
    EXPECT_EQ(summary["chosen"]["sizeX"], 20);
    EXPECT_EQ(summary["chosen"]["sizeZ"], 10);
    EXPECT_EQ(summary["chosen"]["minElevation"], 0);
    EXPECT_EQ(summary["chosen"]["maxElevation"], 1);
    EXPECT_EQ(summary["chosen"]["meshType"], 0);
    EXPECT_EQ(summary["chosen"]["densityPercent"], 100);
    EXPECT_TRUE(summary["chosen"]["scale"].is_null()) << "the plain panel has no scale control";
    // Bounds as the host received them.
    EXPECT_EQ(summary["bounds"]["min"], nlohmann::json({-10, 0, -5}));
    EXPECT_EQ(summary["bounds"]["max"], nlohmann::json({10, 1, 5}));

    MeshFile mesh = readObj(out);
    ASSERT_EQ(mesh.points.size(), 3u * 20000);
    ASSERT_EQ(mesh.triangles.size(), 3u * 39402);
    // Column 0, row 0 (the file's bottom left) at x -10, host z -5, written z 5.
    EXPECT_EQ(std::vector<float>(mesh.points.begin(), mesh.points.begin() + 3), (std::vector<float>{-10, 0, 5}));
    // The file's top right sample, the last stored node: north-east, away from the viewer.
    EXPECT_EQ(std::vector<float>(mesh.points.end() - 3, mesh.points.end()), (std::vector<float>{10, 1, -5}));
    for (size_t i = 1; i + 1 < 20000; ++i) ASSERT_EQ(mesh.points[3 * i + 1], 0.0f) << "point " << i;
    // Cell (0, 0) is sent as (P01, P11, P00) and written reversed.
    EXPECT_EQ(std::vector<uint32_t>(mesh.triangles.begin(), mesh.triangles.begin() + 3),
              (std::vector<uint32_t>{0, 201, 200}));
    for (size_t t = 0; t < 39402; ++t) ASSERT_GT(upwardness(mesh.corners, t), 0.0f) << "triangle " << t;
    EXPECT_EQ(run.err, "terravane: " + map +
                           ": no real-world sizes: the object is 20 units on its longer side; give --size-x/--size-z "
                           "to scale it\n");
}

TEST(CliObject, ObjPlyAndStlHoldTheSameMesh) {
    std::string map = exampleMap();
    const std::string endings[] = {".obj", ".ply", ".stl"};
    MeshFile files[3];
    for (int f = 0; f < 3; ++f) {
        std::string out = tempPath("formats" + endings[f]);
        CommandResult run = runTerravane({"object", map, "-o", out});
        ASSERT_EQ(run.exitStatus, 0) << endings[f] << ": " << run.err;
        EXPECT_EQ(run.out.compare(0, out.size() + 2, out + ": "), 0) << run.out;
        files[f] = f == 0 ? readObj(out) : f == 1 ? readPly(out) : readStl(out);
    }
    ASSERT_FALSE(files[0].triangles.empty());
    // Shortest round-trip text reads back as the very floats the binary files hold.
    EXPECT_EQ(files[0].points, files[1].points);
    EXPECT_EQ(files[0].triangles, files[1].triangles);
    // STL is z up: the OBJ's (x, y, z) is the STL's (x, -z, y), corner for corner.
    std::vector<float> upright = files[0].corners;
    for (size_t i = 0; i < upright.size(); i += 3) {
        upright[i + 1] = 0.0f - files[0].corners[i + 2];
        upright[i + 2] = files[0].corners[i + 1];
    }
    EXPECT_EQ(upright, files[2].corners);
    for (size_t t = 0; t < files[2].normals.size() / 3; ++t) {
        const float* n = &files[2].normals[3 * t];
        ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5f) << "triangle " << t;
        ASSERT_GT(n[2], 0.0f) << "triangle " << t << " faces down";
    }
}

TEST(CliObject, DefaultOutputIsInputNameInCurrentFolder) {
    std::string map = exampleMap();
    std::string folder = tempPath("default-out");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    CommandResult run = runTerravane({"object", map});
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(fileExists(folder + "/example.obj"));
    EXPECT_EQ(run.out.compare(0, 13, "example.obj: "), 0) << run.out;
}

TEST(CliObject, FailuresGiveTheirStatusAndOneLine) {
    std::string map = exampleMap();
    std::string text = writeTempFile("not-a-module.p", "just text\n");
    std::string unknown = writeTempFile("example.xyz", "P2\n2 2\n1\n0 1 1 0\n");
    std::string truncated = writeTempFile("N45W122.hgt", std::string(17, '\x01'));
    writeTempFile("short.hdr", "ncols 60000\nnrows 60000\ncellsize 1\n");
    std::string shortGrid = writeTempFile("short.flt", std::string(17, '\0'));
    std::string full = tempPath("full.obj");
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    std::string libc = loadedLibraryPath("libc.so");  // surely loadable, and without a descriptor
    ASSERT_FALSE(libc.empty());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string reason;  // part of the one line on standard error
    } cases[] = {
        {"Cancelled", {"object", map, "--cancel", "-o", tempPath("cancelled.obj")}, 4, "cancelled"},
        // The module's one-line reason follows the host's.
        {"UnknownEnding", {"object", unknown}, 2,
         "not recognised as an elevation map (result 1): \"example.xyz: not an elevation map"},
        {"MissingFile", {"object", tempPath("missing.pgm")}, 3,
         "bad file: missing, unreadable or damaged (result 2): \"missing.pgm: no such file\""},
        {"TruncatedTile", {"object", truncated}, 3,
         "\"N45W122.hgt: 17 bytes: not a square tile of 16-bit samples (3 x 3 needs 18)\""},
        {"DataFileTooShort", {"object", shortGrid}, 2,
         "\"short.flt: the header says 60,000 x 60,000 samples but the file holds 17 bytes (they need "
         "14,400,000,000)\""},
        {"HostVersionRefused", {"object", map, "--host-version", "3"}, 6, "activation answered 1"},
        {"OlderHostRefused", {"object", map, "--generation", "2018", "--module", std::string(TERRAVANE_BIN_DIR) +
                              "/Terravane_2020.p"}, 6,
         "host version 4; Terravane_2020.p is for hosts of the 2020 generation (object import version 5): "
         "--generation 2020"},
        {"PanelServicesOfOneGenerationOnly", {"object", map, "--generation", "2018", "--host-version", "5", "--module",
                                              std::string(TERRAVANE_BIN_DIR) + "/Terravane_2020.p"}, 4,
         "asked for \"LWPanelServices 3\", but this host offers \"LWPanelServices 2\""},
        {"NotAModule", {"object", map, "--module", text}, 6, "cannot be loaded"},
        {"NoDescriptor", {"object", map, "--module", libc}, 6, "exports no module descriptor"},
        {"UnknownOutputEnding", {"object", map, "-o", tempPath("out.dxf")}, 1, "use .obj, .ply, .stl, .glb or .gltf"},
        {"OutputFolderMissing", {"object", map, "-o", tempPath("no-such-folder/out.obj")}, 1, "cannot be created"},
        {"OutputDeviceFull", {"object", map, "-o", full}, 1, "cannot be written"},
        {"UnknownOption", {"object", map, "--sizex", "3"}, 1, "unknown option --sizex"},
        {"BadNumber", {"object", map, "--size-x", "3,5"}, 1, "--size-x takes a number"},
    };
    for (const Case& c : cases) {
        CommandResult run = runTerravane(c.args);
        EXPECT_EQ(run.exitStatus, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        if (c.status != 1) {
            EXPECT_NE(run.err.find(c.args[1]), std::string::npos) << c.name << " names the input";
        }
    }
    EXPECT_FALSE(fileExists(tempPath("cancelled.obj"))) << "a cancelled import writes nothing";
    EXPECT_FALSE(fileExists(tempPath("out.dxf")));
}

TEST(CliObject, OlderGenerationImportsWithItsOwnModule) {
    std::string out = tempPath("older.obj");
    CommandResult run = runTerravane({"object", exampleMap(), "--generation", "2018", "-o", out, "--json"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    nlohmann::json summary = summaryOf(run);
    EXPECT_EQ(summary["module"], std::string(TERRAVANE_BIN_DIR) + "/Terravane_2018.p");
    EXPECT_EQ(summary["hostVersion"], 4);
    EXPECT_TRUE(fileExists(out));
}

TEST(CliObject, PanelVariantsAsTheUserSeesThem) {
    struct Case {
        const char* name;
        std::string map;
        std::vector<std::string> shown;   // lines of the printed panel
        std::string absent;
    } cases[] = {
        {"Plain", exampleMap(),
         {"panel \"Terravane Import Options\"", "  text \"\": \"This elevation map has no real world sizes.\"",
          "  float \"Size X\" = 20", "  float \"Size Z\" = 10", "  float \"Minimum Elevation\" = 0",
          "  float \"Maximum Elevation\" = 1",
          "  choice \"Mesh type\" = 2; items: \"Grid - point sampling\" | \"Grid - bilinear sampling\" | "
          "\"Grid - BS and smart split\" | \"Adaptive\"",
          "  percent \"Mesh density\" = 10 (0..100)", "  text \"\": \"Polygons in a full size grid mesh: 39402\""},
         "Scale"},
        {"RealWorldSizes", heightTile("N45W122.hgt"),
         {"  text \"\": \"This elevation map has real world sizes.\" | \"Scale will be applied to all sizes.\"",
          "  float \"Maximum Elevation\" = 800",
          "  choice \"Scale\" = 0; items: \"Fixed\" | \"1/10th\" | \"1/100th\" | \"1/1000th\" | \"1/10000th\""},
         "Vertical scale"},
        {"RealWorldElevation", heightTile("tile.hgt"),
         {"  text \"\": \"This elevation map has real world elevation.\" | \"Vertical scale will be applied to the "
          "elevation.\"",
          "  float \"Size X\" = 20", "  choice \"Vertical scale\" = 0;"},
         "\"Scale\""},
    };
    for (const Case& c : cases) {
        CommandResult run = runTerravane({"object", c.map, "--print-panel", "--cancel"});
        EXPECT_EQ(run.exitStatus, 4) << c.name;
        for (const std::string& line : c.shown)
            EXPECT_NE(run.err.find(line + (line.back() == ';' ? "" : "\n")), std::string::npos)
                << c.name << " lacks " << line << " in\n" << run.err;
        EXPECT_EQ(run.err.find(c.absent), std::string::npos) << c.name << ":\n" << run.err;
    }
}

TEST(CliObject, ScaleDividesWhatTheVariantSays) {
    std::string sized = heightTile("N45W122.hgt");
    std::string elevated = heightTile("tile.hgt");
    std::string plain = exampleMap();
    struct Case {
        const char* name;
        std::string map;
        std::vector<std::string> answers;
        double scaleItem;                 // read back; NaN when the panel has none
        std::vector<double> low, high;    // bounds of the points received
        int warnings;
    } cases[] = {
        {"SizesHundredth", sized, {"--size-x", "5000", "--size-z", "3000", "--scale", "1/100"}, 2,
         {-25, 0, -15}, {25, 8, 15}, 0},
        {"SizesFixed", sized, {"--size-x", "5000", "--size-z", "3000", "--scale", "fixed"}, 0,
         {-2500, 0, -1500}, {2500, 800, 1500}, 0},
        {"ElevationThousandth", elevated, {"--scale", "1/1000"}, 3, {-10, 0, -10}, {10, 0.8, 10}, 0},
        {"PlainIgnoresScale", plain, {"--scale", "1/10", "--max-elevation", "50"}, NAN, {-10, 0, -5}, {10, 50, 5}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"object", c.map, "-o", tempPath(std::string(c.name) + ".obj"), "--json",
                                         "--density", "100"};
        args.insert(args.end(), c.answers.begin(), c.answers.end());
        CommandResult run = runTerravane(args);
        ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
        nlohmann::json summary = summaryOf(run);
        if (std::isnan(c.scaleItem)) EXPECT_TRUE(summary["chosen"]["scale"].is_null()) << c.name;
        else EXPECT_EQ(summary["chosen"]["scale"], c.scaleItem) << c.name;
        std::vector<double> low = summary["bounds"]["min"], high = summary["bounds"]["max"];
        ASSERT_EQ(low.size(), 3u) << c.name << ": " << run.out;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(low[i], c.low[i], 1e-4 * std::fabs(c.low[i]) + 1e-6) << c.name << " axis " << i;
            EXPECT_NEAR(high[i], c.high[i], 1e-4 * std::fabs(c.high[i]) + 1e-6) << c.name << " axis " << i;
        }
        size_t warnings = 0;
        for (size_t at = run.err.find("warning:"); at != std::string::npos; at = run.err.find("warning:", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, static_cast<size_t>(c.warnings)) << c.name << ": " << run.err;
        if (c.warnings) {
            EXPECT_NE(run.err.find("warning: --scale ignored"), std::string::npos) << c.name;
        }
    }
}

// Any positive density is honoured, down to the smallest mesh: the module
// raised everything below 1 % to 1 % without a word.
TEST(CliObject, DensityIsHonouredDownToTwoTriangles) {
    std::string map = exampleMap();
    const double full = 39402;
    struct Case {
        const char* name;
        const char* density;
        double polygons;  // exact, or NAN: a scaled grid within its share
    } cases[] = {
        {"BelowTwoTriangles", "0.001", 2},
        {"TenthOfAPercent", "0.1", NAN},
        {"HalfAPercent", "0.5", NAN},
        {"OnePercent", "1", NAN},
        {"Full", "100", full},
    };
    double coarser = 0;
    for (const Case& c : cases) {
        CommandResult run = runTerravane({"object", map, "-o", tempPath("density.obj"), "--json", "--density", c.density});
        ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
        nlohmann::json summary = summaryOf(run);
        EXPECT_EQ(summary["chosen"]["densityPercent"], std::atof(c.density)) << c.name << ": the control as answered";
        EXPECT_EQ(summary["used"]["densityPercent"], std::atof(c.density)) << c.name << ": as the module read it";
        const double polygons = summary["polygons"];
        // The grid is scaled by whole rows and columns: within its share, and
        // not far below it.
        const double share = full * std::atof(c.density) / 100;
        if (std::isnan(c.polygons)) {
            EXPECT_LE(polygons, share) << c.name;
            EXPECT_GT(polygons, share / 3) << c.name;
        } else {
            EXPECT_EQ(polygons, c.polygons) << c.name;
        }
        EXPECT_GT(polygons, coarser) << c.name << ": finer than the lower density";
        coarser = polygons;
    }
}

// --triangles N answers the density that gives a budget of N triangles of
// the full grid's count the panel shows. An adaptive mesh without an error
// bound then adds every point N triangles allow (2 x points - 6 is N, or N - 1
// for an odd N) and has at most N triangles, one fewer for each point it
// added on the outline; a scaled grid comes near N.
TEST(CliObject, TrianglesAnswerTheDensity) {
    TerrainRecipe recipe;
    recipe.width = recipe.height = 301;
    const std::string map = writeTempFile("triangles.hgt", encodeHgt(generateTerrain(recipe)));
    const double full = 2.0 * 300 * 300;
    struct Case {
        const char* name;
        const char* meshType;
        long long triangles;
        double tolerance;  // grids: of the triangles asked for
    } cases[] = {
        {"AdaptiveFew", "adaptive", 2, 0},
        {"AdaptiveSmall", "adaptive", 50, 0},
        {"AdaptiveOdd", "adaptive", 12345, 0},
        {"GridFew", "smart-split", 2, 0},
        {"Grid", "grid-bilinear", 20000, 0.02},
        // More than the full grid has: the full grid, at 100 %.
        {"MoreThanTheFullGrid", "grid-point", 1000000, 0},
    };
    for (const Case& c : cases) {
        CommandResult run = runTerravane({"object", map, "-o", tempPath("triangles.obj"), "--json", "--mesh-type",
                                          c.meshType, "--max-error", "0", "--triangles", std::to_string(c.triangles)});
        ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
        nlohmann::json summary = summaryOf(run);
        EXPECT_EQ(summary["used"]["fullGridTriangles"], full) << c.name;
        const double polygons = summary["polygons"];
        const double points = summary["points"];
        if (std::string(c.meshType) == "adaptive") {
            EXPECT_LE(polygons, double(c.triangles)) << c.name;
            EXPECT_EQ(2 * points - 6, double(c.triangles - c.triangles % 2)) << c.name << ": the whole budget";
        } else {
            const double expected = std::min(double(c.triangles), full);
            EXPECT_NEAR(polygons, expected, c.tolerance * expected) << c.name;
        }
    }
}

// The adaptive mesh type end to end: within its triangle budget, spanning the
// whole map from its corners, every face up, and refined further when the
// error bound is tighter.
TEST(CliObject, AdaptiveMeshStaysWithinBudgetAndBound) {
    TerrainRecipe recipe;
    recipe.width = recipe.height = 65;
    recipe.featureCells = 16.0f;
    std::vector<uint8_t> bytes = encodeHgt(generateTerrain(recipe));
    std::string map = writeTempFile("terrain.hgt", bytes);
    const int full = 2 * 64 * 64;
    struct Case {
        const char* name;
        const char* maxError;
        const char* density;
    } cases[] = {{"LooseBound", "5", "100"}, {"TightBoundSmallBudget", "0.5", "5"}, {"NoBound", "0", "100"}};
    double polygons[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        std::string out = tempPath("adaptive.obj");
        CommandResult run = runTerravane({"object", map, "-o", out, "--json", "--mesh-type", "adaptive",
                                          "--max-error", c.maxError, "--density", c.density});
        ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
        nlohmann::json summary = summaryOf(run);
        polygons[i] = summary["polygons"];
        EXPECT_EQ(summary["chosen"]["meshType"], 3) << c.name;
        EXPECT_LE(polygons[i], full * std::atof(c.density) / 100) << c.name;
        MeshFile mesh = readObj(out);
        ASSERT_EQ(mesh.triangles.size(), 3 * size_t(polygons[i])) << c.name;
        for (size_t t = 0; t < mesh.triangles.size() / 3; ++t) ASSERT_GT(upwardness(mesh.corners, t), 0.0f) << c.name;
        // The first four points are the map's corners: the mesh spans it all.
        float minX = mesh.points[0], maxX = mesh.points[0];
        for (int p = 0; p < 4; ++p) {
            minX = std::min(minX, mesh.points[3 * p]);
            maxX = std::max(maxX, mesh.points[3 * p]);
        }
        EXPECT_EQ(minX, summary["bounds"]["min"][0].get<float>()) << c.name;
        EXPECT_EQ(maxX, summary["bounds"]["max"][0].get<float>()) << c.name;
    }
    EXPECT_LT(polygons[0], polygons[2]) << "a looser bound stops earlier";
    EXPECT_GT(polygons[2], full * 0.9) << "with no bound, nearly every node of rough terrain is inserted";
}

TEST(CliObject, WhatAModuleHandsOverIsChecked) {
    struct Case {
        const char* name;
        const char* fault;
        int status;
        std::vector<std::string> reasons;
    } cases[] = {
        {"WrongSyncCode", "wrong-sync", 6, {"synchronisation code is 0x4121995"}},
        {"NoSuchServer", "no-server", 6, {"no ObjectLoader server named \"Terravane\""}},
        {"UnknownPoint", "unknown-point", 5, {"never created", "\"Couldn't create facet.\""}},
        {"MessagePastItsBuffer", "long-message", 5, {"past the end of its buffer"}},
        {"SuccessWithoutDone", "no-done", 5, {"done called 0 times"}},
        {"CallsAMemberItMustNot", "call-parent", 5, {"the module called the host's parent"}},
        {"UvValueBeforeItsMap", "uv-before-map", 5, {"a vmapVal before vmap"}},
        {"UvValueOutsideTheUnitSquare", "uv-out-of-range", 5, {"not finite within [0, 1]"}},
        {"SurfaceChunkOverstatesItsLength", "long-surface", 5, {"SMAN says 8 bytes where 4 remain"}},
    };
    std::string map = exampleMap();
    for (const Case& c : cases) {
        setenv("TERRAVANE_FAULT", c.fault, 1);
        std::string out = tempPath(std::string(c.name) + ".obj");
        CommandResult run = runTerravane({"object", map, "--module", FAULTY_MODULE, "-o", out});
        EXPECT_EQ(run.exitStatus, c.status) << c.name << ": " << run.err;
        for (const std::string& reason : c.reasons)
            EXPECT_NE(run.err.find(reason), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(fileExists(out)) << c.name;
    }
    unsetenv("TERRAVANE_FAULT");
}

TEST(CliObject, OneTriangleWrittenExactly) {
    // The faulty module's control case hands over (0,0,0), (0,0,1), (1,0.5,0).
    setenv("TERRAVANE_FAULT", "good-triangle", 1);
    std::string obj = tempPath("triangle.obj"), ply = tempPath("triangle.ply");
    CommandResult first = runTerravane({"object", exampleMap(), "--module", FAULTY_MODULE, "-o", obj});
    CommandResult second = runTerravane({"object", exampleMap(), "--module", FAULTY_MODULE, "-o", ply});
    unsetenv("TERRAVANE_FAULT");
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    ASSERT_EQ(second.exitStatus, 0) << second.err;
    // No UV map from this module; every point's normal is the triangle's,
    // (1 0.5 0 - 0 0 0) x (0 0 -1 - 0 0 0) in the file's corner order, that is (-1, 2, 0) / sqrt(5).
    EXPECT_EQ(readWholeFile(obj), "o example\nv 0 0 0\nv 0 0 -1\nv 1 0.5 0\n"
                                  "vn -0.4472136 0.8944272 0\nvn -0.4472136 0.8944272 0\nvn -0.4472136 0.8944272 0\n"
                                  "f 3//3 2//2 1//1\n");
    EXPECT_EQ(first.out, obj + ": 3 points, 1 triangles, x 0..1, y 0..0.5, z -1..0\n");
    std::string header =
        "ply\nformat binary_little_endian 1.0\ncomment example\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nproperty float nx\nproperty float ny\nproperty float nz\n"
        "element face 1\nproperty list uchar uint vertex_indices\nend_header\n";
    const std::string normal("\x2e\xf9\xe4\xbe\x2e\xf9\x64\x3f\0\0\0\0", 12);
    std::string body = std::string("\0\0\0\0\0\0\0\0\0\0\0\0", 12) + normal +
                       std::string("\0\0\0\0\0\0\0\0\0\0\x80\xbf", 12) + normal +
                       std::string("\0\0\x80\x3f\0\0\0\x3f\0\0\0\0", 12) + normal +
                       std::string("\x03\x02\0\0\0\x01\0\0\0\0\0\0\0", 13);
    EXPECT_EQ(readWholeFile(ply), header + body);
}

namespace {

// What the module told the host's monitor, and how Ctrl-C ends an import.
TEST(CliObject, ProgressReachesTheMonitor) {
    CommandResult run = runTerravane({"object", exampleMap(), "-o", tempPath("progress.obj"), "--json", "--progress"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    nlohmann::json monitor = summaryOf(run)["monitor"];
    EXPECT_EQ(monitor["total"], 200);
    EXPECT_EQ(monitor["initCalls"], 1);
    EXPECT_EQ(monitor["steps"], 200);
    EXPECT_LE(monitor["advancingCalls"].get<int>(), 200);
    EXPECT_GE(monitor["stepCalls"].get<int>(), monitor["advancingCalls"].get<int>());
    EXPECT_EQ(monitor["doneCalls"], 1);
    EXPECT_NE(run.err.find("100%  done"), std::string::npos) << run.err;
}

TEST(CliObject, CtrlCAbortsTheImportAndLeavesNoFile) {
#ifdef TERRAVANE_CLI_PATH
    TerrainRecipe recipe;
    recipe.width = recipe.height = 1201;
    const std::string map = writeTempFile("N45W122.hgt", encodeHgt(generateTerrain(recipe)));
    const std::string out = tempPath("interrupted.obj");
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(errPipe[1], 2);
        close(errPipe[0]);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        std::string exe = TERRAVANE_CLI_PATH;
        std::vector<std::string> args = {exe, "object", map, "-o", out, "--mesh-type", "adaptive",
                                         "--density", "100", "--max-error", "0", "--progress"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(errPipe[1]);
    // The bar's first drawing comes with the monitor's init, before any
    // sample is read: Ctrl-C then, and the next step answers "abort".
    std::string err;
    char c;
    bool interrupted = false;
    while (read(errPipe[0], &c, 1) == 1) {
        err += c;
        if (!interrupted && c == '[') {
            kill(pid, SIGINT);
            interrupted = true;
        }
    }
    close(errPipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(interrupted) << err;
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 4) << err;
    EXPECT_NE(err.find("aborted (result 3)"), std::string::npos) << err;
    EXPECT_FALSE(fileExists(out));
#else
    GTEST_SKIP() << "built without the command-line host";
#endif
}

}  // namespace

namespace {

// Answers a careful panel would refuse are usage errors that name the range,
// found before any module is loaded (the module named here does not exist).
TEST(CliObject, AnswersOutOfRangeAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> answer;
        const char* range;
    } cases[] = {
        {"DensityZero", {"--density", "0"}, "--density takes a percentage above 0 and at most 100, not 0"},
        {"DensityNegative", {"--density", "-5"}, "--density takes a percentage above 0 and at most 100, not -5"},
        {"DensityAboveFull", {"--density", "1000"}, "--density takes a percentage above 0 and at most 100, not 1000"},
        {"ErrorNegative", {"--max-error", "-1"}, "--max-error takes a percentage from 0 to 100, not -1"},
        {"ErrorAboveFull", {"--max-error=100.5"}, "--max-error takes a percentage from 0 to 100, not 100.5"},
        {"SizeZero", {"--size-x", "0"}, "--size-x takes a number above 0, not 0"},
        {"SizeNegative", {"--size-z", "-10"}, "--size-z takes a number above 0, not -10"},
        {"UnknownFlag", {"--frobnicate"}, "unknown option --frobnicate"},
        {"TrianglesBelowTwo", {"--triangles", "1"}, "--triangles takes a whole number from 2, not \"1\""},
        {"TrianglesAndDensity", {"--triangles", "500", "--density", "5"},
         "--triangles and --density both set the mesh density: give one"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"object", exampleMap(), "--module", tempPath("no-such-module.p")};
        args.insert(args.end(), c.answer.begin(), c.answer.end());
        CommandResult run = runTerravane(args);
        EXPECT_EQ(run.exitStatus, 1) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.range), std::string::npos) << c.name << ": " << run.err;
    }
    CommandResult edge = runTerravane({"object", exampleMap(), "-o", tempPath("edge.obj"), "--density", "100",
                                       "--max-error", "0", "--json"});
    EXPECT_EQ(edge.exitStatus, 0) << "the ends of the ranges are allowed: " << edge.err;
}

// A folder no new file can be made in: a read-only one, or where the tests
// run as root (who writes into read-only folders), sysfs, which refuses
// everyone.
std::string folderRefusingNewFiles() {
    if (geteuid() == 0) return "/sys";
    const std::string folder = tempPath("read-only");
    mkdir(folder.c_str(), 0755);
    chmod(folder.c_str(), 0555);
    return folder;
}

// An output that cannot be created is refused before the module is loaded
// (the module named here does not exist), as a map's import of minutes would
// otherwise be lost; nothing is left in the folder.
TEST(CliObject, OutputsThatCannotBeCreatedAreRefusedFirst) {
    const std::string folderNamedLikeTheOutput = tempPath("taken.obj");
    mkdir(folderNamedLikeTheOutput.c_str(), 0755);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {"MissingFolder", {"object", exampleMap(), "-o", tempPath("no-such-folder/out.obj")},
         "output " + tempPath("no-such-folder/out.obj") + ": cannot be created: its folder does not exist"},
        {"ReadOnlyFolder", {"object", exampleMap(), "-o", folderRefusingNewFiles() + "/out.glb"},
         "output " + folderRefusingNewFiles() + "/out.glb: cannot be created: "},
        {"FolderWithTheOutputsName", {"object", exampleMap(), "-o", folderNamedLikeTheOutput},
         "output " + folderNamedLikeTheOutput + ": is a folder"},
        {"ImageIntoAMissingFolder", {"image", exampleMap(), "-o", tempPath("no-such-folder/out.png")},
         "output " + tempPath("no-such-folder/out.png") + ": cannot be created: its folder does not exist"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--module", tempPath("no-such-module.p")});
        CommandResult run = runTerravane(args);
        EXPECT_EQ(run.exitStatus, 1) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.err.find("refused"), std::string::npos) << c.name << ": the module was not loaded: " << run.err;
    }
    EXPECT_EQ(rmdir(folderNamedLikeTheOutput.c_str()), 0) << "the folder is left empty";
}

TEST(CliObject, SummarySaysWhatTheModuleMadeOfTheMap) {
    const std::string plainOut = tempPath("plain-summary.obj");
    CommandResult plain = runTerravane({"object", exampleMap(), "-o", plainOut});
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_NE(plain.out.find("; no real-world scale, proposed 20 x 10, elevation 0..1; smart-split grid, density 10%"),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.err.find("no real-world sizes: the object is 20 units on its longer side"), std::string::npos)
        << plain.err;
    CommandResult sized = runTerravane({"object", exampleMap(), "-o", plainOut, "--size-x", "200", "--size-z", "100"});
    EXPECT_EQ(sized.err, "") << "sizes given: nothing to warn about";

    TerrainRecipe recipe;
    recipe.width = recipe.height = 65;
    const std::string tile = writeTempFile("N46E008.hgt", encodeHgt(generateTerrain(recipe)));
    CommandResult real = runTerravane({"object", tile, "-o", tempPath("real-summary.obj"), "--json", "--mesh-type",
                                       "adaptive", "--density", "0.5", "--max-error", "0.25",
                                       "--min-elevation", "900", "--max-elevation", "100"});
    ASSERT_EQ(real.exitStatus, 0) << real.err;
    EXPECT_NE(real.err.find("warning: --min-elevation is above --max-elevation"), std::string::npos) << real.err;
    nlohmann::json summary = summaryOf(real);
    EXPECT_EQ(summary["variant"], "real-world sizes");
    EXPECT_GT(summary["proposed"]["sizeX"].get<double>(), 1000.0) << "metres, not degrees";
    EXPECT_EQ(summary["proposed"]["densityPercent"], 10.0);
    EXPECT_EQ(summary["used"]["meshType"], "adaptive mesh");
    EXPECT_EQ(summary["used"]["densityPercent"], 0.5);
    EXPECT_EQ(summary["used"]["maxErrorPercent"], 0.25);
}

// What the host can say that the module cannot: how to size a tile whose
// name holds no tile name, and that an ESRI grid's .prj in feet leaves its
// heights' unit open. One line each on standard error; the import goes on.
TEST(CliObject, WarningsForSizesAndUnitsTheFileCannotGive) {
    TerrainRecipe recipe;
    recipe.width = recipe.height = 9;
    const std::vector<uint8_t> tile = encodeHgt(generateTerrain(recipe));
    const std::string grid = "ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 1000\ncellsize 10\n1 2 3\n4 5 6\n";
    const std::string feet =
        "PROJCS[\"NAD83 / Idaho West (ftUS)\",GEOGCS[\"NAD83\",UNIT[\"degree\",0.0174532925199433]],"
        "PROJECTION[\"Transverse_Mercator\"],UNIT[\"US survey foot\",0.304800609601219]]";
    const std::string metres =
        "PROJCS[\"UTM\",GEOGCS[\"WGS 84\",UNIT[\"degree\",0.0174532925199433]],UNIT[\"metre\",1]]";
    const std::string tileHint = "a one-degree tile is 111132 m north-south";
    const std::string feetNote = "heights taken as metres; the .prj gives no vertical unit";
    struct Case {
        const char* name;
        std::string input;
        const std::string* expected;  // nullptr: no warning at all
    } cases[] = {
        {"DatedTileName", writeTempFile("heightmap-2019-05.hgt", tile), &tileHint},
        {"TileName", writeTempFile("S16E166 (1).hgt", tile), nullptr},
        {"GridInFeet", (writeTempFile("feet.prj", feet), writeTempFile("feet.asc", grid)), &feetNote},
        {"GridInMetres", (writeTempFile("metres.prj", metres), writeTempFile("metres.asc", grid)), nullptr},
    };
    for (const Case& c : cases) {
        CommandResult run = runTerravane({"object", c.input, "-o", tempPath(std::string(c.name) + ".stl")});
        ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
        if (!c.expected) {
            EXPECT_EQ(run.err, "") << c.name;
            continue;
        }
        EXPECT_NE(run.err.find(*c.expected), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    }
}

TEST(CliObject, VersionNamesTheGenerations) {
    CommandResult run = runTerravane({"--version"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out.compare(0, 10, "terravane "), 0) << run.out;
    EXPECT_NE(run.out.find("Terravane_2018.p"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Terravane_2020.p"), std::string::npos) << run.out;
}

#ifdef TERRAVANE_CLI_PATH
// terravane with a file size limit: every write past it fails (EFBIG).
int runTerravaneWithFileLimit(const std::vector<std::string>& args, rlim_t bytes) {
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit limit = {bytes, bytes};
        std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<std::string> all = {TERRAVANE_CLI_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
#endif

TEST(CliObject, AFailedWriteLeavesTheEarlierFileAndLinksStayLinks) {
#ifdef TERRAVANE_CLI_PATH
    const std::string out = tempPath("kept.obj");
    ASSERT_EQ(runTerravane({"object", exampleMap(), "-o", out}).exitStatus, 0);
    const std::string earlier = readWholeFile(out);
    ASSERT_GT(earlier.size(), 4096u);
    // The whole mesh again, at full density: larger than the limit.
    EXPECT_EQ(runTerravaneWithFileLimit({"object", exampleMap(), "-o", out, "--density", "100"}, 4096), 1);
    EXPECT_EQ(readWholeFile(out), earlier) << "the earlier file is untouched";
    EXPECT_FALSE(fileExists(out + ".partial-0"));

    const std::string target = tempPath("linked-target.obj"), link = tempPath("link.obj");
    std::remove(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(runTerravane({"object", exampleMap(), "-o", link}).exitStatus, 0);
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(readWholeFile(target), earlier) << "the file the link leads to holds the mesh";
#else
    GTEST_SKIP() << "built without the command-line host";
#endif
}

}  // namespace

namespace {

// A 9 x 9 SRTM tile (no tile name: no real-world sizes) on a slope, with a
// 3 x 3 void in the middle.
std::string tileWithVoid() {
    std::string bytes;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            const bool hole = x >= 3 && x <= 5 && y >= 3 && y <= 5;
            const int v = hole ? -32768 : 100 * x + 37 * y + 20 * ((x * y) % 3);
            bytes += static_cast<char>((v >> 8) & 0xFF);
            bytes += static_cast<char>(v & 0xFF);
        }
    }
    return writeTempFile("voids.hgt", bytes);
}

// The heights of the written points (y up in OBJ), sorted.
std::vector<float> objHeights(const std::string& path) {
    MeshFile mesh = readObj(path);
    std::vector<float> heights;
    for (size_t i = 1; i < mesh.points.size(); i += 3) heights.push_back(mesh.points[i]);
    std::sort(heights.begin(), heights.end());
    return heights;
}

}  // namespace

// --fill answers "Fill holes": the summary and the JSON say which fill was
// used; the rim mean gives the void one height (a flat mesa), the smooth
// fill as many as it has samples. A map without missing samples has no such
// control: a warning, and the import as always.
TEST(CliObject, FillAnswersTheHoleFillPopup) {
    const std::string map = tileWithVoid();
    std::vector<std::vector<float>> heights;
    for (const char* fill : {"rim-mean", "smooth"}) {
        const std::string out = tempPath(std::string("voids-") + fill + ".obj");
        const std::vector<std::string> args = {"object", map, "-o", out, "--mesh-type", "grid-point", "--density", "100",
                                               "--fill", fill};
        CommandResult run = runTerravane(args);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("; holes filled: ") + fill), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
        heights.push_back(objHeights(out));
        std::vector<std::string> withJson = args;
        withJson.push_back("--json");
        nlohmann::json summary = summaryOf(runTerravane(withJson));
        EXPECT_EQ(summary["chosen"]["fill"], std::string(fill) == "smooth" ? 1 : 0);
    }
    ASSERT_EQ(heights[0].size(), 81u);
    ASSERT_EQ(heights[1].size(), 81u);
    std::vector<float> distinctRimMean = heights[0], distinctSmooth = heights[1];
    distinctRimMean.erase(std::unique(distinctRimMean.begin(), distinctRimMean.end()), distinctRimMean.end());
    distinctSmooth.erase(std::unique(distinctSmooth.begin(), distinctSmooth.end()), distinctSmooth.end());
    EXPECT_GT(distinctSmooth.size(), distinctRimMean.size() + 4) << "the rim mean fills the void with one height";

    const std::string out = tempPath("example-fill.obj");
    CommandResult run = runTerravane({"object", exampleMap(), "-o", out, "--fill", "smooth", "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("warning: --fill ignored: the panel \"Terravane Import Options\" has no control \"Fill holes\""),
              std::string::npos)
        << run.err;
    nlohmann::json summary = summaryOf(run);
    EXPECT_TRUE(summary["chosen"]["fill"].is_null());
    run = runTerravane({"object", exampleMap(), "-o", out, "--fill", "smooth"});
    EXPECT_EQ(run.out.find("holes filled"), std::string::npos) << run.out;
}

// --fill open leaves the void open: the summary and the JSON say so, no
// written point lies in the void (its rim means would be the only heights
// between its rim's), every point is on a face, and fewer faces are written
// than the full grid's 128. The adaptive mesh's points are among them.
TEST(CliObject, FillOpenLeavesTheVoidOpen) {
    const std::string map = tileWithVoid();
    const std::string out = tempPath("voids-open.obj");
    const std::vector<std::string> args = {"object", map, "-o", out, "--mesh-type", "grid-point", "--density", "100",
                                           "--fill", "open"};
    CommandResult run = runTerravane(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("; holes filled: open"), std::string::npos) << run.out;
    std::vector<std::string> withJson = args;
    withJson.push_back("--json");
    nlohmann::json summary = summaryOf(runTerravane(withJson));
    EXPECT_EQ(summary["chosen"]["fill"], 2);
    MeshFile mesh = readObj(out);
    EXPECT_EQ(mesh.points.size(), 3u * (81u - 9u));
    EXPECT_EQ(summary["points"], 81 - 9);
    std::vector<int> used(mesh.points.size() / 3, 0);
    for (uint32_t corner : mesh.triangles) used.at(corner) = 1;
    EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0);
    EXPECT_LT(mesh.triangles.size() / 3, 128u);
    EXPECT_EQ(summary["polygons"], mesh.triangles.size() / 3);
    const std::string filledOut = tempPath("voids-open-filled.obj");
    std::vector<std::string> filledArgs(args.begin(), args.end() - 2);
    filledArgs.insert(filledArgs.end(), {"-o", filledOut});
    ASSERT_EQ(runTerravane(filledArgs).exitStatus, 0);
    const std::vector<float> filled = objHeights(filledOut), open = objHeights(out);
    std::vector<float> voidOnly;  // the filled mesh's heights that the open one lacks
    std::set_difference(filled.begin(), filled.end(), open.begin(), open.end(), std::back_inserter(voidOnly));
    ASSERT_EQ(voidOnly.size(), 9u);
    EXPECT_EQ(std::count(voidOnly.begin(), voidOnly.end(), voidOnly[0]), 9) << "the void's nine points at its rim mean";

    const std::string adaptive = tempPath("voids-open-adaptive.obj");
    run = runTerravane({"object", map, "-o", adaptive, "--mesh-type", "adaptive", "--max-error", "0", "--density", "100",
                        "--fill", "open"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<float> adaptiveHeights = objHeights(adaptive);
    EXPECT_TRUE(std::includes(open.begin(), open.end(), adaptiveHeights.begin(), adaptiveHeights.end()));
}

// --terraces answers "Terraces", offered for maps with a known step (an SRTM
// tile: 1 m): "keep" writes the file as without it, byte for byte; "smooth"
// moves every height at most half a metre; the summary and the JSON say
// which. A map without a step (raw floats) has no popup: a warning.
TEST(CliObject, TerracesAnswersTheTerracesPopup) {
    std::string bytes;
    for (int y = 0; y < 33; ++y) {
        for (int x = 0; x < 33; ++x) {
            const int v = (x + 2 * y) / 5;  // a gentle slope stored in whole metres
            bytes += static_cast<char>((v >> 8) & 0xFF);
            bytes += static_cast<char>(v & 0xFF);
        }
    }
    const std::string map = writeTempFile("stairs.hgt", bytes);
    const std::string plain = tempPath("stairs-plain.obj");
    ASSERT_EQ(runTerravane({"object", map, "-o", plain, "--mesh-type", "grid-point", "--density", "100"}).exitStatus, 0);
    std::vector<std::vector<float>> heights;
    for (const char* terraces : {"keep", "smooth"}) {
        const std::string out = tempPath(std::string("stairs-") + terraces + ".obj");
        std::vector<std::string> args = {"object", map, "-o", out, "--mesh-type", "grid-point", "--density", "100",
                                         "--terraces", terraces};
        CommandResult run = runTerravane(args);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out.find("; terraces: smooth") != std::string::npos, std::string(terraces) == "smooth") << run.out;
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
        heights.push_back(objHeights(out));
        if (std::string(terraces) == "keep") {
            EXPECT_EQ(readWholeFile(out), readWholeFile(plain)) << "keep is today's file";
        }
        args.push_back("--json");
        nlohmann::json summary = summaryOf(runTerravane(args));
        EXPECT_EQ(summary["chosen"]["terraces"], std::string(terraces) == "smooth" ? 1 : 0);
    }
    ASSERT_EQ(heights[0].size(), heights[1].size());
    float largest = 0.0f;
    for (size_t i = 0; i < heights[0].size(); ++i) largest = std::max(largest, std::fabs(heights[0][i] - heights[1][i]));
    EXPECT_GT(largest, 0.05f);
    EXPECT_LE(largest, 0.5f + 1e-4f);

    const std::string floats = writeTempFile("stairs.r32", std::string(16 * 4, '\0'));
    const std::string out = tempPath("stairs-floats.obj");
    CommandResult run = runTerravane({"object", floats, "-o", out, "--terraces", "smooth", "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("warning: --terraces ignored"), std::string::npos) << run.err;
    EXPECT_TRUE(summaryOf(run)["chosen"]["terraces"].is_null());
}
