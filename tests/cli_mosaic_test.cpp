// The command-line host's mosaics and windows, end to end: `terravane mosaic`
// writes a virtual raster that GDAL and the module read as the whole map;
// several inputs and windows import through one and leave nothing behind;
// inputs that cannot be joined are refused naming the two that differ.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "geotiff_files.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

#ifdef TERRAVANE_CLI_PATH

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in:
// inside a helper it would end only the helper and the test would run on. The do/while(0) makes it
// one statement that takes a semicolon.
#define REQUIRE_GDAL()                                                                           \
    do {                                                                                          \
        if (!programOnPath("gdal_translate"))                                                     \
            GTEST_SKIP() << "GDAL's tools are absent: agreement with gdal_translate not checked"; \
    } while (0)

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this helper: the
// failure is recorded, but the calling test goes on without the file it asked for.
void runGdalTranslate(const std::vector<std::string>& args) {
    const CommandResult r = runProgram("gdal_translate", args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
}

// Gives bare names without the folder, so two listings of one folder can be compared as sets.
// Names that begin with a dot are left out, which drops "." and ".." along with hidden files. A
// folder that cannot be opened gives an empty set.
std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

const std::string WHOLE_TIF = "/tif/N22W160_int16_deflate_tiled.tif";

TEST(CliMosaic, FourPartsJoinedReadAsTheWholeInGdalAndTheModule) {
    REQUIRE_FIXTURES();
    REQUIRE_GDAL();
    const std::string whole = fixturesDir() + WHOLE_TIF;
    // Column, row, width and height, in the order -srcwin takes them. The four parts tile the map
    // without gap or overlap: 600 + 601 columns and 500 + 701 rows, 1201 each way. The uneven cuts
    // would expose a mix-up of columns and rows or of part sizes.
    const int cuts[4][4] = {{0, 0, 600, 500}, {600, 0, 601, 500}, {0, 500, 600, 701}, {600, 500, 601, 701}};
    std::vector<std::string> parts;
    for (int i = 0; i < 4; ++i) {
        parts.push_back(tempPath("mosaic-part" + std::to_string(i) + ".tif"));
        runGdalTranslate({"-q", "-srcwin", std::to_string(cuts[i][0]), std::to_string(cuts[i][1]),
                          std::to_string(cuts[i][2]), std::to_string(cuts[i][3]), whole, parts.back()});
    }
    std::vector<std::string> args = {"mosaic", "-o", tempPath("area.vrt")};
    // Last to first, so the bottom right part leads: positions must come from each file's
    // georeferencing, not from the order of the arguments.
    args.insert(args.end(), parts.rbegin(), parts.rend());  // any order
    const CommandResult mosaic = runTerravane(args);
    ASSERT_EQ(mosaic.exitStatus, 0) << mosaic.err;
    // relativeToVRT="1" makes a reader look for the part beside the .vrt file, so the source must
    // be a bare file name with no folder.
    EXPECT_NE(readWholeFile(tempPath("area.vrt")).find("relativeToVRT=\"1\">mosaic-part0.tif<"), std::string::npos);
    expectSameMap(whole, tempPath("area.vrt"));
    // GDAL flattens the virtual raster into an ordinary GeoTIFF, so this comparison fails if GDAL
    // reads the .vrt differently from the whole map.
    runGdalTranslate({"-q", tempPath("area.vrt"), tempPath("area-by-gdal.tif")});
    expectSameMap(whole, tempPath("area-by-gdal.tif"));
    // Given on the command line, the parts import as the whole file does.
    std::vector<std::string> image = {"image", "--as", "grey-float", "-o", tempPath("parts.tif")};
    image.insert(image.end(), parts.begin(), parts.end());
    const CommandResult joined = runTerravane(image);
    ASSERT_EQ(joined.exitStatus, 0) << joined.err;
    const CommandResult one = runTerravane({"image", "--as", "grey-float", "-o", tempPath("whole.tif"), whole});
    ASSERT_EQ(one.exitStatus, 0) << one.err;
    // Compares byte for byte. EXPECT_TRUE with == keeps a failure from printing both binary files,
    // as EXPECT_EQ would.
    EXPECT_TRUE(readWholeFile(tempPath("parts.tif")) == readWholeFile(tempPath("whole.tif")));
}

TEST(CliMosaic, WindowsEqualGdalTranslate) {
    REQUIRE_FIXTURES();
    REQUIRE_GDAL();
    const std::string whole = fixturesDir() + WHOLE_TIF;
    // Each case states one window in both programs' terms. The pixel windows agree in order, but
    // --window takes west, south, east, north while -projwin takes the upper left and then the
    // lower right corner, so 22.6 and 22.9 change places.
    struct Case {
        const char* name;
        std::vector<std::string> ours, gdal;
    } cases[] = {
        {"Pixels", {"--window-pixels", "100,200,300,150"}, {"-srcwin", "100", "200", "300", "150"}},
        {"Map", {"--window", "-159.8,22.6,-159.5,22.9"}, {"-projwin", "-159.8", "22.9", "-159.5", "22.6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = tempPath(std::string("cut-") + c.name + ".tif");
        std::vector<std::string> gdal = {"-q"};
        gdal.insert(gdal.end(), c.gdal.begin(), c.gdal.end());
        gdal.push_back(whole);
        gdal.push_back(cut);
        runGdalTranslate(gdal);
        const std::string vrt = tempPath(std::string("window-") + c.name + ".vrt");
        std::vector<std::string> ours = {"mosaic", "-o", vrt, whole};
        ours.insert(ours.end(), c.ours.begin(), c.ours.end());
        const CommandResult r = runTerravane(ours);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        expectSameMap(cut, vrt);
    }
}

TEST(CliMosaic, ImportsOfSeveralInputsLeaveNothingBehind) {
    const std::string folder = tempPath("several");
    // The folder must exist before the grids are written into it. It is kept apart from other
    // tests' files because its exact contents are compared at the end.
    mkdir(folder.c_str(), 0755);
    writeTempFile("several/west.asc", "ncols 2\nnrows 2\nxllcorner 8\nyllcorner 46\ncellsize 0.001\n1 2\n3 4\n");
    // Starts at 8.002, where west.asc ends (8 + 2 x 0.001), so the two join into 4 x 2 samples: 1
    // 2 5 6 over 3 4 7 8.
    writeTempFile("several/east.asc", "ncols 2\nnrows 2\nxllcorner 8.002\nyllcorner 46\ncellsize 0.001\n5 6\n7 8\n");
    // Taken after the inputs are written and before the first run, so whatever is added later
    // comes from the program.
    const std::set<std::string> before = filesIn(folder);
    const CommandResult ok = runTerravane({"object", folder + "/west.asc", folder + "/east.asc", "-o",
                                           folder + "/both.obj", "--json", "--density", "100"});
    ASSERT_EQ(ok.exitStatus, 0) << ok.err;
    const nlohmann::json summary = nlohmann::json::parse(ok.out, nullptr, false);
    EXPECT_EQ(summary["points"], 8) << ok.out;
    EXPECT_EQ(summary["inputs"], nlohmann::json({folder + "/west.asc", folder + "/east.asc"}));
    EXPECT_TRUE(summary["window"].is_null());
    // Columns 1 and 2 straddle the seam, one from each file, so the window has to be cut from the
    // joined map and not from either input.
    const CommandResult wider = runTerravane({"object", folder + "/west.asc", folder + "/east.asc", "--window-pixels",
                                              "1,0,2,2", "-o", folder + "/window.obj", "--json"});
    ASSERT_EQ(wider.exitStatus, 0) << wider.err;
    const nlohmann::json cut = nlohmann::json::parse(wider.out, nullptr, false);
    EXPECT_EQ(cut["window"]["in"], "pixels");
    EXPECT_EQ(cut["window"]["column"], 1);
    EXPECT_EQ(cut["window"]["width"], 2);
    // Index 1 is the height axis. The uncut map would give 1 to 8, so 2 to 7 shows that the window
    // was applied.
    EXPECT_EQ(cut["bounds"]["min"][1], 2);  // the samples 2 5 over 4 7
    EXPECT_EQ(cut["bounds"]["max"][1], 7);
    // A cancelled import must clean up as well: none.obj is deliberately missing from the expected
    // names below.
    const CommandResult cancelled = runTerravane({"object", folder + "/west.asc", folder + "/east.asc", "-o",
                                                  folder + "/none.obj", "--cancel"});
    EXPECT_EQ(cancelled.exitStatus, 4) << cancelled.err;
    std::set<std::string> expected = before;
    expected.insert("both.obj");
    expected.insert("window.obj");
    // Equality of the whole sets, so one stray file fails the test just as a missing output does.
    EXPECT_EQ(filesIn(folder), expected);
}

// GeoTIFFs whose metadata scales their heights (decimetres above 0.5 m):
// the band of a mosaic carries the scaling once, as gdalbuildvrt writes it,
// and the sources are composed unscaled, so both mosaics read as the whole
// file. Parts scaled differently cannot share one band.
TEST(CliMosaic, ScaledGeoTiffsAreScaledOnce) {
    // A stored 1000 means 1000 x 0.1 + 0.5 = 100.5 m. Scaled a second time it would become 10.55,
    // which the comparison with the whole file would show.
    const char* decimetres =
        "<GDALMetadata>\n  <Item name=\"OFFSET\" sample=\"0\" role=\"offset\">0.5</Item>\n"
        "  <Item name=\"SCALE\" sample=\"0\" role=\"scale\">0.1</Item>\n</GDALMetadata>\n";
    // Writes some columns of one imagined map four rows high. Samples and tiepoint both use the
    // column number in the whole map, so parts agree with the whole: the right part begins at
    // longitude 8.003, and its second row starts with 1000 + 37 + 3 = 1040.
    auto part = [&](const std::string& name, uint32_t firstColumn, uint32_t columns, const char* metadata) {
        GeoTiffPlan plan;
        plan.width = columns;
        plan.height = 4;
        // The samples are appended below, so the list has to start empty.
        plan.values.clear();
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = firstColumn; c < firstColumn + columns; ++c) plan.values.push_back(1000 + 37.0 * r + c);
        plan.gdalMetadata = metadata;
        plan.pixelScale = {0.001, 0.001, 0};
        plan.tiepoint = {0, 0, 0, 8 + 0.001 * firstColumn, 46, 0};
        plan.keys = geographicKeys();
        return writeGeoTiff(name, plan);
    };
    const std::string whole = part("scaled-whole.tif", 0, 6, decimetres);
    const std::string left = part("scaled-left.tif", 0, 3, decimetres);
    const std::string right = part("scaled-right.tif", 3, 3, decimetres);
    const CommandResult mosaic = runTerravane({"mosaic", "-o", tempPath("scaled.vrt"), left, right});
    ASSERT_EQ(mosaic.exitStatus, 0) << mosaic.err;
    EXPECT_NE(readWholeFile(tempPath("scaled.vrt")).find("<Scale>0.1</Scale>"), std::string::npos);
    expectSameMap(whole, tempPath("scaled.vrt"));
    // Without gdalbuildvrt only this cross-check is dropped; the rest of the test needs no GDAL
    // tools, so it does not use REQUIRE_GDAL.
    if (programOnPath("gdalbuildvrt")) {
        const CommandResult built = runProgram("gdalbuildvrt", {"-q", tempPath("scaled-gdal.vrt"), left, right});
        ASSERT_EQ(built.exitStatus, 0) << built.err;
        expectSameMap(whole, tempPath("scaled-gdal.vrt"));
    }
    // Same columns, samples and position as the right part; only the scaling metadata is gone, so
    // nothing else can cause the refusal.
    const std::string plain = part("plain-right.tif", 3, 3, nullptr);
    const CommandResult mixed = runTerravane({"mosaic", "-o", tempPath("mixed.vrt"), left, plain});
    EXPECT_EQ(mixed.exitStatus, 1);
    EXPECT_NE(mixed.err.find("scaled-left.tif and plain-right.tif scale their stored heights differently"),
              std::string::npos)
        << mixed.err;
}

TEST(CliMosaic, InputsThatCannotBeJoinedAreRefusedByName) {
    writeTempFile("coarse.asc", "ncols 2\nnrows 2\nxllcorner 8\nyllcorner 46\ncellsize 0.002\n1 2\n3 4\n");
    // Begins at 8.004, exactly where coarse.asc ends, so cell size is the only obstacle to joining
    // them.
    writeTempFile("fine.asc", "ncols 2\nnrows 2\nxllcorner 8.004\nyllcorner 46\ncellsize 0.001\n1 2\n3 4\n");
    // Same cell size as coarse.asc, but 0.0045 / 0.002 = 2.25 cells from its corner, a quarter of
    // a cell off its grid.
    writeTempFile("shifted.asc", "ncols 2\nnrows 2\nxllcorner 8.0045\nyllcorner 46\ncellsize 0.002\n1 2\n3 4\n");
    // The same numbers as coarse.asc; only the .prj of the same name beside it sets the two apart.
    writeTempFile("utm.asc", "ncols 2\nnrows 2\nxllcorner 8\nyllcorner 46\ncellsize 0.002\n1 2\n3 4\n");
    writeTempFile("utm.prj", "PROJCS[\"WGS 84 / UTM zone 32N\",UNIT[\"metre\",1],AUTHORITY[\"EPSG\",\"32632\"]]");
    writeTempFile("coarse.prj", "GEOGCS[\"WGS 84\",AUTHORITY[\"EPSG\",\"4326\"]]");
    writeTempFile("fine.prj", "GEOGCS[\"WGS 84\",AUTHORITY[\"EPSG\",\"4326\"]]");
    writeTempFile("shifted.prj", "GEOGCS[\"WGS 84\",AUTHORITY[\"EPSG\",\"4326\"]]");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"CellSizes", {tempPath("coarse.asc"), tempPath("fine.asc")}, "coarse.asc and fine.asc have different cell sizes"},
        {"Grid", {tempPath("coarse.asc"), tempPath("shifted.asc")}, "coarse.asc and shifted.asc do not lie on one grid"},
        {"Systems", {tempPath("coarse.asc"), tempPath("utm.asc")}, "coarse.asc and utm.asc are in different coordinate systems"},
        {"EmptyWindow", {tempPath("coarse.asc"), "--window-pixels", "5,5,2,2"}, "the window lies outside the map"},
        {"NotAMap", {tempPath("coarse.prj"), tempPath("coarse.asc")}, "coarse.prj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"mosaic", "-o", tempPath("refused.vrt")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The inputs keep the order given in the case, and the expected messages name the two
        // files in that order.
        const CommandResult r = runTerravane(args);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // A window that leaves the map is clipped, with a warning.
    const CommandResult clipped =
        runTerravane({"mosaic", "-o", tempPath("clipped.vrt"), tempPath("coarse.asc"), "--window-pixels", "1,0,5,5"});
    EXPECT_EQ(clipped.exitStatus, 0) << clipped.err;
    // The window asks for 5 x 5 cells from column 1, row 0 of a 2 x 2 map: one column and two rows
    // remain.
    EXPECT_NE(clipped.err.find("clipped to 1 x 2 cells"), std::string::npos) << clipped.err;
}

#else
// Stands in for the tests above when TERRAVANE_CLI_PATH is not defined, so the suite is reported
// as skipped instead of vanishing from the results.
TEST(CliMosaic, NeedsTheCommandLineHost) { GTEST_SKIP() << "built without the command-line host"; }
#endif

}  // namespace
