// GDAL virtual rasters: several maps composed into one and windows of one,
// read through the two passes as the importers read them; the refusals,
// each with its reason; and, where GDAL's tools and the fixtures are at
// hand, agreement with gdal_translate of the same virtual raster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "elevation/georeference.h"
#include "base/progress_meter.h"
#include "elevation/readers.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

// Builds small virtual rasters as text, loads them through LoadedMap, and compares the outcome
// with values worked out by hand or with GDAL's own reading. A test usually writes its source
// grids with asciiGrid, wraps them in XML through source and vrtText, and then loads the .vrt. The
// XML names its sources relative to the .vrt, so they share the temporary directory and must be on
// disk before the load. Expected samples are written north first and turned by southFirst.
// Refusals are judged by words found in elevationFailureReason, and the GDAL tests at the end
// compare whole maps with expectSameMap.
const float MISSING = NODATA_SENTINEL;

// An ESRI ASCII grid of the given rows (north first), corner 8, 46, cells of
// 0.001 degrees, -9999 missing.
std::string asciiGrid(const std::string& name, int columns, const std::vector<std::string>& rows) {
    // nrows follows from the number of strings, but ncols is the caller's word: each string must
    // hold that many values, as nothing here counts them.
    std::string text = "ncols " + std::to_string(columns) + "\nnrows " + std::to_string(rows.size()) +
                       "\nxllcorner 8\nyllcorner 46\ncellsize 0.001\nNODATA_value -9999\n";
    // A row's values must already be separated by blanks; only the line end is added.
    for (const std::string& row : rows) text += row + "\n";
    return writeTempFile(name, text);
}

// A window in cells, with its offset counted from the top left corner. The tests fill it by
// position, so the order of the fields matters: {1, 1, 2, 2} is a 2 x 2 window starting at the
// second column and second row.
struct Rect {
    int x, y, w, h;
};

// One source element of a band.
std::string source(const std::string& file, Rect src, Rect dst, const std::string& extra = "",
                   const char* kind = "SimpleSource") {
    // The fixed text of both elements takes 88 characters and eight ints take at most 11 each, so
    // the longest result is 176 characters and its terminating zero: 256 is enough.
    char rects[256];
    std::snprintf(rects, sizeof rects,
                  "<SrcRect xOff=\"%d\" yOff=\"%d\" xSize=\"%d\" ySize=\"%d\"/>"
                  "<DstRect xOff=\"%d\" yOff=\"%d\" xSize=\"%d\" ySize=\"%d\"/>",
                  src.x, src.y, src.w, src.h, dst.x, dst.y, dst.w, dst.h);
    // `kind` names both the opening and the closing tag, so the two agree. `extra` goes in last,
    // inside the element, which is where a complex source's NODATA and scaling belong.
    return std::string("<") + kind + "><SourceFilename relativeToVRT=\"1\">" + file +
           "</SourceFilename><SourceBand>1</SourceBand>" + rects + extra + "</" + kind + ">\n";
}

// A virtual raster of the given size whose first band holds `band`.
std::string vrtText(int width, int height, const std::string& band, const std::string& bandAttributes = "",
                    const std::string& dataset = "") {
    // `dataset` lands before the band, as a child of the root, which suits an SRS or GeoTransform.
    // `bandAttributes` is joined straight onto band="1", so a non-empty one must begin with a
    // blank.
    return "<VRTDataset rasterXSize=\"" + std::to_string(width) + "\" rasterYSize=\"" + std::to_string(height) +
           "\">\n" + dataset + "<VRTRasterBand dataType=\"Float32\" band=\"1\"" + bandAttributes + ">\n" + band +
           "</VRTRasterBand>\n</VRTDataset>\n";
}

// Stored rows run south first: the expectation is written north first, as
// the XML places rows, and turned here.
std::vector<float> southFirst(int width, const std::vector<float>& northFirst) {
    // For example, width 2 and {1, 2, 3, 4} give {3, 4, 1, 2}. The width must not be 0 and must
    // divide the number of values, or the last values would be dropped.
    std::vector<float> out;
    // The test reads the row before lowering it, so the body sees the last row down to 0 and the
    // unsigned counter ends the loop before a wrapped value could be used. An empty input runs no
    // turn.
    for (size_t row = northFirst.size() / width; row-- > 0;)
        out.insert(out.end(), northFirst.begin() + row * width, northFirst.begin() + (row + 1) * width);
    return out;
}

// The two 3 x 2 grids overlap in column 2 of a 5 x 3 canvas, and no source reaches the third row.
// East is listed second, so the overlap must read 11 and 14, not west's 3 and 6.
TEST(VirtualRaster, LaterSourcesWinAndUncoveredCellsFollowTheBand) {
    asciiGrid("west.asc", 3, {"1 2 3", "4 5 6"});
    asciiGrid("east.asc", 3, {"11 12 13", "14 15 16"});
    const std::string sources = source("west.asc", {0, 0, 3, 2}, {0, 0, 3, 2}) +
                                source("east.asc", {0, 0, 3, 2}, {2, 0, 3, 2});
    // The cases differ only in the band's NoDataValue: with it the uncovered row must read as
    // missing, without it as a real height of 0.
    struct Case {
        const char* name;
        std::string noData;
        float uncovered;
    } cases[] = {{"WithNoDataValue", "<NoDataValue>-9999</NoDataValue>\n", MISSING},
                 {"WithoutNoDataValue", "", 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        map.load(writeTempFile(std::string(c.name) + ".vrt", vrtText(5, 3, c.noData + sources)));
        // Each pass answers 1 when it succeeds, so a sum of 2 means both did; otherwise the reason
        // is printed. It is an ASSERT because the checks below read samples that a failed load
        // would not have.
        ASSERT_EQ(map.header + map.samples, 2) << elevationFailureReason(&map.grid);
        const float u = c.uncovered;
        EXPECT_EQ(map.stored(), southFirst(5, {1, 2, 11, 12, 13, 4, 5, 14, 15, 16, u, u, u, u, u}));
        EXPECT_EQ(map.grid.raster->hasNodata, u == MISSING);
        // Missing cells must stay out of the lowest height, which leaves west's 1. Without a
        // nodata value the uncovered zeros are heights like others and become the minimum.
        EXPECT_EQ(map.grid.minElevation, u == MISSING ? 1.0f : 0.0f);
        EXPECT_EQ(map.grid.maxElevation, 16.0f);
    }
}

// The grid "over" lies on "under" cell for cell, so each expected value shows which of the two was
// kept. In the complex case 10 gives 10 x 2 + 0.5 = 20.5 and 20 gives 40.5, while -9999 and 7 let
// 2 and 3 show through. In the byte case 129.7 rounds to 130, 90.79 to 91, and 259.4 is held at
// 255; that source has no NODATA element, so its missing cell is written as missing.
TEST(VirtualRaster, SourceNodataLeavesWhatIsUnderAndScalingAppliesToTheRest) {
    asciiGrid("under.asc", 2, {"1 2", "3 4"});
    asciiGrid("over.asc", 2, {"10 -9999", "7 20"});
    const Rect whole = {0, 0, 2, 2};
    struct Case {
        const char* name;
        std::string overSource;
        std::string bandAttributes;
        std::vector<float> northFirst;
    } cases[] = {
        // A simple source writes its missing cells as missing.
        {"SimpleSource", source("over.asc", whole, whole), "", {10, MISSING, 7, 20}},
        // A complex one with NODATA leaves what is under them; its own NODATA
        // value (7) is passed over too, and the rest scaled.
        {"ComplexSource", source("over.asc", whole, whole,
                                 "<NODATA>7</NODATA><ScaleOffset>0.5</ScaleOffset><ScaleRatio>2</ScaleRatio>",
                                 "ComplexSource"),
         "", {20.5f, 2, 3, 40.5f}},
        // Integer bands round to nearest and clamp, as GDAL copies words.
        {"ByteBand", source("over.asc", whole, whole, "<ScaleRatio>12.97</ScaleRatio>", "ComplexSource"),
         "", {130, MISSING, 91, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "under" has to come first: sources are laid down in the order listed, and the second is
        // the one under test.
        std::string text = vrtText(2, 2, source("under.asc", whole, whole) + c.overSource);
        // The first "Float32" in the text is the band's dataType, and 7 is that word's length, so
        // only the band's type changes.
        if (std::string(c.name) == "ByteBand") text.replace(text.find("Float32"), 7, "Byte");
        LoadedMap map;
        map.load(writeTempFile(std::string(c.name) + ".vrt", text));
        ASSERT_EQ(map.header + map.samples, 2) << elevationFailureReason(&map.grid);
        EXPECT_EQ(map.stored(), southFirst(2, c.northFirst));
        // Whole values in an integer band: a step of 1 (its Scale); none in floats.
        EXPECT_EQ(map.grid.raster->terraceStep, std::string(c.name) == "ByteBand" ? 1.0 : 0.0);
    }
}

TEST(VirtualRaster, WindowsNestedRastersAndBandScaleReadAsGdalComposesThem) {
    asciiGrid("big.asc", 4, {"1 2 3 4", "5 6 7 8", "9 10 11 12"});
    // The window skips one column and one row of big.asc, leaving 6 7 over 10 11. The nested and
    // scaled rasters read this file in turn, so a mistake in its offsets would show in all three
    // cases.
    writeTempFile("window.vrt", vrtText(2, 2, source("big.asc", {1, 1, 2, 2}, {0, 0, 2, 2})));
    writeTempFile("nested.vrt", vrtText(2, 2, source("window.vrt", {0, 0, 2, 2}, {0, 0, 2, 2})));
    writeTempFile("scaled.vrt", vrtText(2, 2, "<Offset>100</Offset><Scale>0.5</Scale>" +
                                                  source("window.vrt", {0, 0, 2, 2}, {0, 0, 2, 2})));
    // The scaled band expects offset + scale x value: 100 + 0.5 x 6 = 103, and likewise 103.5, 105
    // and 105.5 for 7, 10 and 11.
    struct Case {
        const char* file;
        std::vector<float> northFirst;
    } cases[] = {{"window.vrt", {6, 7, 10, 11}}, {"nested.vrt", {6, 7, 10, 11}}, {"scaled.vrt", {103, 103.5f, 105, 105.5f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LoadedMap map;
        map.load(tempPath(c.file));
        ASSERT_EQ(map.header + map.samples, 2) << elevationFailureReason(&map.grid);
        EXPECT_EQ(map.stored(), southFirst(2, c.northFirst));
    }
}

// Sizes span the outer samples, so 3 x 2 samples count two cells across and one down. In feet, a
// cell of 10 US survey feet (1200/3937 m each) is about 3.048 m; the expectation rounds the cell
// to float before doubling it.
TEST(VirtualRaster, SizesComeFromItsSrsAndTransform) {
    // This grid has a corner and a cell size of its own. The case without a transform still
    // expects no real-world sizes, so the source's placing must not stand in for the virtual
    // raster's.
    asciiGrid("sized.asc", 3, {"1 2 3", "4 5 6"});
    const std::string band = source("sized.asc", {0, 0, 3, 2}, {0, 0, 3, 2});
    struct Case {
        const char* name;
        std::string dataset;
        int hasSizes;
        float sizeX, sizeZ;
    } cases[] = {
        // 100 m cells in UTM: two cells between the outer samples across.
        {"ProjectedByCode", "<SRS>EPSG:32632</SRS><GeoTransform>500000, 100, 0, 5100000, 0, -100</GeoTransform>", 1,
         200.0f, 100.0f},
        {"ProjectedInFeet", "<SRS>EPSG:2263</SRS><GeoTransform>1000, 10, 0, 2000, 0, -10</GeoTransform>", 1,
         static_cast<float>(2 * static_cast<float>(10 * (1200.0 / 3937.0))),
         static_cast<float>(static_cast<float>(10 * (1200.0 / 3937.0)))},
        {"NoTransform", "<SRS>EPSG:4326</SRS>", 0, 20.0f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        map.load(writeTempFile(std::string(c.name) + ".vrt", vrtText(3, 2, band, "", c.dataset)));
        ASSERT_EQ(map.header + map.samples, 2) << elevationFailureReason(&map.grid);
        EXPECT_EQ(map.grid.hasRealWorldSizes, c.hasSizes);
        EXPECT_FLOAT_EQ(map.grid.sizeX, c.sizeX);
        EXPECT_FLOAT_EQ(map.grid.sizeZ, c.sizeZ);
    }
}

// The monitor hears the sources one after another, as shares of the whole;
// a stop asked for while the first source is read ends the reading there.
TEST(VirtualRaster, ProgressStepsThroughTheSourcesAndAStopEndsTheReading) {
    asciiGrid("first.asc", 2, {"1 2", "3 4"});
    asciiGrid("second.asc", 2, {"5 6", "7 8"});
    const std::string path = writeTempFile(
        "progress.vrt", vrtText(4, 2, source("first.asc", {0, 0, 2, 2}, {0, 0, 2, 2}) +
                                          source("second.asc", {0, 0, 2, 2}, {2, 0, 2, 2})));
    // Stands in for a caller's progress callback: it keeps the shares it hears and can ask for a
    // stop after a chosen number of them.
    struct Listener {
        std::vector<double> shares;
        size_t stopAfter;  // reports answered before the stop; 0: never stop
        // A non-zero answer lets the reading go on. With stopAfter 1 the first report makes the
        // list one long, 1 < 1 is false, and the answer 0 asks for the stop. A total of 0 is noted
        // as -1, which the order and first-share checks would catch.
        static int report(void* context, uint64_t done, uint64_t total) {
            Listener* l = static_cast<Listener*>(context);
            l->shares.push_back(total ? static_cast<double>(done) / total : -1.0);
            return l->stopAfter == 0 || l->shares.size() < l->stopAfter;
        }
    };
    for (size_t stopAfter : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(stopAfter);
        Listener listener{{}, stopAfter};
        // The meter holds a bare pointer to the listener, so the listener is declared first and
        // outlives the load.
        ProgressMeter meter = {Listener::report, &listener, 0};
        LoadedMap map;
        // Has to be set before load, since the passes report while they run.
        map.grid.progress = &meter;
        map.load(path);
        // Expected in both runs: the stop must end the sample pass, not the header pass before it.
        ASSERT_EQ(map.header, 1);
        if (stopAfter) {
            EXPECT_EQ(map.samples, 0);
            EXPECT_TRUE(meter.stopped);
            // No further report may arrive once one has been answered with a stop.
            EXPECT_EQ(listener.shares.size(), stopAfter);
            continue;
        }
        EXPECT_EQ(map.samples, 1);
        // At least a start, something between and an end; front() and back() below also need the
        // list not to be empty.
        ASSERT_GE(listener.shares.size(), 3u);
        EXPECT_TRUE(std::is_sorted(listener.shares.begin(), listener.shares.end()));
        EXPECT_EQ(listener.shares.front(), 0.0);
        EXPECT_EQ(listener.shares.back(), 1.0);
        // Some report falls strictly inside, between the two sources.
        EXPECT_TRUE(std::any_of(listener.shares.begin(), listener.shares.end(),
                                [](double share) { return share >= 0.5 && share < 1.0; }));
    }
}

// An island group: a canvas of 10 x 10 tiles with 5 of them present reads
// (its missing sea filled as holes); with one tile present its canvas holds
// 100 times what its source does, and is refused before it is allocated.
TEST(VirtualRaster, ASparseMosaicReadsWhileAnEmptyCanvasIsRefused) {
    // 100 equal rows of the heights 0 to 6 repeating, enough cells for the canvas ratios below to
    // mean something.
    std::vector<std::string> rows(100, "");
    for (int c = 0; c < 100; ++c)
        for (std::string& row : rows) row += std::to_string(c % 7) + " ";
    asciiGrid("island.asc", 100, rows);
    std::string islands, one;
    // The tiles step 200 cells right and 100 down, from (0, 0) to (800, 400), so they neither
    // overlap nor leave the canvas. Their 50,000 cells on a canvas of 1,000,000 make a ratio of
    // 20, under the limit of 64 that the refusal names.
    for (int i = 0; i < 5; ++i) islands += source("island.asc", {0, 0, 100, 100}, {i * 200, i * 100, 100, 100});
    one = source("island.asc", {0, 0, 100, 100}, {0, 0, 100, 100});
    const std::string noData = "<NoDataValue>-9999</NoDataValue>";
    LoadedMap group, empty;
    group.load(writeTempFile("islands.vrt", vrtText(1000, 1000, noData + islands)));
    EXPECT_EQ(group.header + group.samples, 2) << elevationFailureReason(&group.grid);
    EXPECT_EQ(group.grid.raster->hasNodata, 1);
    empty.load(writeTempFile("one-island.vrt", vrtText(1000, 1000, noData + one)));
    // The refusal has to come in the header pass, before there is any question of samples.
    EXPECT_EQ(empty.header, 0);
    EXPECT_NE(std::string(elevationFailureReason(&empty.grid)).find("more than 64 times"), std::string::npos);
}

// What each refused virtual raster holds, and the words its reason must name.
struct RefusedCase {
    const char* name;
    std::string text;
    // A part of the message, not the whole of it, so the wording around it may change.
    const char* reason;
};

// Also writes the files that the cases point at, so it must run before any of the texts is loaded.
std::vector<RefusedCase> refusedCases() {
    asciiGrid("part.asc", 2, {"1 2", "3 4"});
    const Rect whole = {0, 0, 2, 2};
    const std::string ok = source("part.asc", whole, whole);
    // Each of these two names the other as its source, so following them would not end by itself.
    writeTempFile("loop-a.vrt", vrtText(2, 2, source("loop-b.vrt", whole, whole)));
    writeTempFile("loop-b.vrt", vrtText(2, 2, source("loop-a.vrt", whole, whole)));
    std::string deep = "part.asc";
    // Each turn wraps the previous file, from deep0 around part.asc to deep4 around deep3. The
    // TooDeep case wraps deep4 once more, which puts five virtual rasters below the outermost, one
    // over the limit of 4.
    for (int level = 0; level < 5; ++level) {
        const std::string name = "deep" + std::to_string(level) + ".vrt";
        writeTempFile(name, vrtText(2, 2, source(deep, whole, whole)));
        deep = name;
    }
    // Most entries spoil one thing in an otherwise plain raster, so that the reason can be told
    // apart. Malformed keeps 60 characters, which ends inside the band's opening tag. HugeCanvas
    // sets 10^12 cells against a source of 4. Rotated has a non-zero third term in its transform.
    return {
        {"MissingSource", vrtText(2, 2, source("absent.asc", whole, whole)), "absent.asc"},
        {"Resampled", vrtText(4, 4, source("part.asc", whole, {0, 0, 4, 4})), "gdalwarp -tr"},
        {"BetweenCells", vrtText(2, 2, "<SimpleSource><SourceFilename relativeToVRT=\"1\">part.asc</SourceFilename>"
                                       "<DstRect xOff=\"0.5\" yOff=\"0\" xSize=\"2\" ySize=\"2\"/></SimpleSource>"),
         "between cells"},
        {"Warped", "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\" subClass=\"VRTWarpedDataset\"></VRTDataset>",
         "warped"},
        {"DerivedBand", vrtText(2, 2, ok, " subClass=\"VRTDerivedRasterBand\""), "derived"},
        {"PixelFunction", vrtText(2, 2, "<PixelFunctionType>sum</PixelFunctionType>" + ok), "pixel function"},
        {"KernelFilter", vrtText(2, 2, "<KernelFilteredSource></KernelFilteredSource>"), "kernel filter"},
        {"AveragedSource", vrtText(2, 2, "<AveragedSource></AveragedSource>"), "averaged"},
        {"LookupTable", vrtText(2, 2, source("part.asc", whole, whole, "<LUT>0:0,1:10</LUT>", "ComplexSource")),
         "lookup table"},
        {"MaskBand", vrtText(2, 2, ok + "<MaskBand></MaskBand>"), "mask band"},
        {"VsiPath", vrtText(2, 2, "<SimpleSource><SourceFilename>/vsizip/tiles.zip/a.tif</SourceFilename>"
                                  "</SimpleSource>"),
         "/vsizip"},
        {"SecondBand", vrtText(2, 2, "<SimpleSource><SourceFilename relativeToVRT=\"1\">part.asc</SourceFilename>"
                                     "<SourceBand>2</SourceBand></SimpleSource>"),
         "band 2"},
        {"Rotated", vrtText(2, 2, ok, "", "<GeoTransform>8, 0.001, 0.0001, 46, 0, -0.001</GeoTransform>"),
         "rotated"},
        {"Malformed", vrtText(2, 2, ok).substr(0, 60), "malformed"},
        {"EntityExpansion", "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                            "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\">&b;</VRTDataset>",
         "DOCTYPE"},
        {"HugeCanvas", vrtText(1000000, 1000000, ok), "more than 64 times"},
        {"NoSize", "<VRTDataset><VRTRasterBand dataType=\"Float32\"/></VRTDataset>", "rasterXSize"},
        {"OtherRoot", "<VRTDatasets rasterXSize=\"2\" rasterYSize=\"2\"/>", "<VRTDatasets>"},
        {"Cycle", vrtText(2, 2, source("loop-a.vrt", whole, whole)), "cycle"},
        {"TooDeep", vrtText(2, 2, source(deep, whole, whole)), "nested more than 4 deep"},
    };
}

TEST(VirtualRaster, RefusalsNameWhatIsWrong) {
    for (const RefusedCase& c : refusedCases()) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        map.load(writeTempFile(std::string("refused-") + c.name + ".vrt", c.text));
        // Some faults may show only when samples are read, so it is enough that one of the two
        // passes fails.
        EXPECT_EQ(map.header && map.samples, 0);
        const char* reason = elevationFailureReason(&map.grid);
        // Must stop here on null, because the next check builds a std::string from the pointer.
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason;
    }
}

TEST(VirtualRaster, AFileOver16MegabytesIsNotRead) {
    const std::string path = tempPath("huge.vrt");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\">", f);
    // Seeking past the end and writing there stretches the file without 16 MB being written by
    // hand: 16,777,216 + 10 bytes, then the 13 of the closing tag, make 16,777,239.
    std::fseek(f, (16 << 20) + 10, SEEK_SET);
    std::fputs("</VRTDataset>", f);
    std::fclose(f);
    LoadedMap map;
    map.load(path);
    EXPECT_EQ(map.header, 0);
    EXPECT_NE(std::string(elevationFailureReason(&map.grid)).find("more than 16 MB"), std::string::npos);
}

// --- agreement with GDAL, on the fixtures ----------------------------------------------

#define REQUIRE_GDAL()                                                                              \
    do {                                                                                             \
        if (!programOnPath("gdal_translate") || !programOnPath("gdalbuildvrt"))                      \
            GTEST_SKIP() << "GDAL's tools are absent: agreement with gdal_translate not checked";    \
    } while (0)

// Returns void because ASSERT_EQ needs that. A failed tool marks the test as failed but leaves
// only this helper, so the calling test carries on.
void runGdal(const std::string& tool, const std::vector<std::string>& args) {
    const CommandResult r = runProgram(tool, args);
    ASSERT_EQ(r.exitStatus, 0) << tool << ": " << r.err;
}

TEST(VirtualRasterAgainstGdal, FourPartsOfAGeoTiffReadAsTheWhole) {
    REQUIRE_FIXTURES();
    // A macro and not a function, because GTEST_SKIP returns from the function it stands in, which
    // has to be the test itself.
    REQUIRE_GDAL();
    const std::string whole = fixturesDir() + "/tif/N22W160_int16_deflate_tiled.tif";
    std::vector<std::string> parts;
    // Offset and size of each part in cells. They meet without overlap and add up to 600 + 601 =
    // 1201 columns and 500 + 701 = 1201 rows; the unequal cuts would reveal swapped axes or parts.
    const int cuts[4][4] = {{0, 0, 600, 500}, {600, 0, 601, 500}, {0, 500, 600, 701}, {600, 500, 601, 701}};
    for (int i = 0; i < 4; ++i) {
        parts.push_back(tempPath("part" + std::to_string(i) + ".tif"));
        runGdal("gdal_translate", {"-q", "-srcwin", std::to_string(cuts[i][0]), std::to_string(cuts[i][1]),
                                   std::to_string(cuts[i][2]), std::to_string(cuts[i][3]), whole, parts.back()});
    }
    // gdalbuildvrt takes its output before its inputs, the other way round from gdal_translate.
    std::vector<std::string> args = {"-q", tempPath("parts.vrt")};
    args.insert(args.end(), parts.begin(), parts.end());
    runGdal("gdalbuildvrt", args);
    expectSameMap(whole, tempPath("parts.vrt"));
    // GDAL's own reading of the mosaic, written out, is the same map too.
    runGdal("gdal_translate", {"-q", tempPath("parts.vrt"), tempPath("parts-by-gdal.tif")});
    expectSameMap(tempPath("parts-by-gdal.tif"), tempPath("parts.vrt"));
}

TEST(VirtualRasterAgainstGdal, WindowsEqualGdalTranslate) {
    REQUIRE_FIXTURES();
    REQUIRE_GDAL();
    const std::string whole = fixturesDir() + "/tif/N22W160_int16_deflate_tiled.tif";
    // -srcwin gives offset and size in cells; -projwin gives the upper left and lower right
    // corners in the map's coordinates, here degrees.
    const std::vector<std::string> windows[] = {{"-srcwin", "100", "200", "300", "150"},
                                                {"-projwin", "-159.8", "22.9", "-159.5", "22.6"}};
    int n = 0;
    for (const std::vector<std::string>& window : windows) {
        SCOPED_TRACE(window[0]);
        const std::string vrt = tempPath("window" + std::to_string(n) + ".vrt");
        // The number goes up only in this second name, so a window's .vrt and .tif share it.
        const std::string tif = tempPath("window" + std::to_string(n++) + ".tif");
        std::vector<std::string> args = {"-q", "-of", "VRT"};
        args.insert(args.end(), window.begin(), window.end());
        args.push_back(whole);
        args.push_back(vrt);
        runGdal("gdal_translate", args);
        // GDAL reads its own window back into a GeoTIFF, which serves as the reference, so both
        // sides start from the same .vrt.
        runGdal("gdal_translate", {"-q", vrt, tif});
        expectSameMap(tif, vrt);
    }
}

TEST(VirtualRasterAgainstGdal, FourSrtmTilesReadAsOneMap) {
    REQUIRE_FIXTURES();
    REQUIRE_GDAL();
    // The same tile under four neighbouring names: the shared edges differ,
    // so which source wins there is seen too.
    const std::string tile = readWholeFile(fixturesDir() + "/hgt/N22W160.hgt");
    std::vector<std::string> args = {"-q", tempPath("tiles.vrt")};
    for (const char* name : {"N22W160.hgt", "N22W159.hgt", "N23W160.hgt", "N23W159.hgt"})
        args.push_back(writeTempFile(name, tile));
    runGdal("gdalbuildvrt", args);
    runGdal("gdal_translate", {"-q", tempPath("tiles.vrt"), tempPath("tiles-by-gdal.tif")});
    expectSameMap(tempPath("tiles-by-gdal.tif"), tempPath("tiles.vrt"));
    LoadedMap map;
    map.load(tempPath("tiles.vrt"));
    // Neighbouring tiles share a row or column of samples: 2 x 1201 - 1 = 2401.
    EXPECT_EQ(map.grid.width, 2401u);
    EXPECT_EQ(map.grid.height, 2401u);
    // Two degrees across at the latitude of its centre (23 N), as wide as
    // twice the one tile at 22.5 N would not be.
    EXPECT_NEAR(map.grid.sizeX, 2 * 3600 * 30.922 * std::cos(23.0 * 3.14159265358979 / 180), 1.0);
    // Two degrees are 7200 arc seconds, at 30.87 m each 222,264 m from north to south; unlike the
    // width, this has no cosine of the latitude in it.
    EXPECT_NEAR(map.grid.sizeZ, 2 * 3600 * 30.87, 1.0);
}

}  // namespace
