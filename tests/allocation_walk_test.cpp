// Allocation failures through whole imports: for one small map of every
// format family, the 1st, 2nd, ... allocation of a whole object import and of
// a whole image import is made to fail in turn, until the import no longer
// reaches the failing one.
//
// Which stage each allocation belongs to is measured first by running the
// core's stages one by one on the same file (grid, header pass, sample pass,
// conditioning, the smooth hole fill when the panel is answered "Smooth",
// mesher); the import must make exactly those allocations plus its own
// hand-over lists (object: points, x, z; image: the line buffer for 8-bit and
// RGB types). Each import is walked with either fill. Each failure then
// answers the result of its stage: raster or header 1, samples 2 (both with
// the file's name and "no memory" in the host's failure buffer), conditioning
// and smooth fill absorbed (a whole import with every sample filled, the rim
// means where the smooth fill had no memory), mesher 99, point list 99 with
// "Couldn't allocate memory for points.", x and z lists and line buffer 99
// without a message. Every format the readings choose from has a row; the
// object walk names any that has none. The
// host's records stay consistent on every path (no polygon names a point that
// was not created, no done or surface after a failure, nothing begun for an
// image that cannot be sent); the sanitizer build checks that nothing leaks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "archive_files.h"
#include "elevation/condition.h"
#include "elevation/formats.h"
#include "elevation/grid.h"
#include "base/memory.h"
#include "geotiff_files.h"
#include "host/activations.h"
#include "hostmodel/host_model.h"
#include "map_files.h"
#include "mesh/build_terrain_mesh.h"
#include "mesh/mesh.h"
#include "test_support.h"

namespace {

const std::string UNTOUCHED(128, '#');
const char NO_MEMORY_FOR_POINTS[] = "Couldn't allocate memory for points.";

// ---- small maps, one per family, each with a missing sample where the format has them

std::string bigEndian16(const std::vector<int16_t>& values) {
    std::string bytes;
    for (int16_t v : values) {
        bytes += static_cast<char>(static_cast<uint16_t>(v) >> 8);
        bytes += static_cast<char>(static_cast<uint16_t>(v) & 0xFF);
    }
    return bytes;
}

std::string littleEndianFloats(const std::vector<float>& values) {
    std::string bytes;
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int k = 0; k < 4; ++k) bytes += static_cast<char>((bits >> (8 * k)) & 0xFF);
    }
    return bytes;
}

std::string gzipped(const std::string& bytes) {
    const std::vector<uint8_t> packed = deflated(std::vector<uint8_t>(bytes.begin(), bytes.end()), true);
    return std::string(packed.begin(), packed.end());
}

std::string placed(std::string text, size_t offset, const std::string& piece) {
    text.replace(offset, piece.size(), piece);
    return text;
}

// Type A record of 1024 bytes, then three profiles of three elevations, one void.
std::string usgsDem() {
    std::string a(1024, ' ');
    a = placed(a, 110, "   -0.795000000000000D+02    0.397500000000000D+02");
    a = placed(a, 529, "     2");
    a = placed(a, 816, "0.300000D+020.300000D+020.100000D+01");
    a = placed(a, 853, "     1     3");
    std::string b;
    const char* starts[] = {"1000.0", "1030.0", "1000.0"};
    const char* elevations[] = {"10 11 12", "13 -32767 15", "16 17 18"};
    for (int p = 0; p < 3; ++p) {
        b += "     1     " + std::to_string(p + 1) + "     3     1 0.0 " + starts[p] + " 0.0 10.0 18.0 " +
             elevations[p] + "\n";
    }
    return a + b;
}

// Header of 2048 bytes, then two packed rows of four columns (100, 101, 99, 400).
std::string vistaDem() {
    std::string head(2048, '\0');
    head = placed(head, 0, "Vista DEM File");
    head[139] = 4;
    head[143] = 2;
    const std::string row("\x00\x08\x06\x00\x64\x01\xfe\x80\x01\x90", 10);
    return head + row + row;
}

std::string pdsImage() {
    std::string label =
        "PDS_VERSION_ID = PDS3\r\nRECORD_BYTES = 12\r\n^IMAGE = 257 <BYTES>\r\nLINES = 3\r\nLINE_SAMPLES = 3\r\n"
        "SAMPLE_TYPE = PC_REAL\r\nMISSING_CONSTANT = 16#FF7FFFFB#\r\nEND\r\n";
    label.resize(256, ' ');
    std::string samples = littleEndianFloats({1, 2, 3, 4, 0, 6, 7, 8, 9});
    samples.replace(16, 4, std::string("\xfb\xff\x7f\xff", 4));
    return label + samples;
}

// Tiled, deflate with a predictor, georeferenced, one sample missing.
std::string geoTiff() {
    GeoTiffPlan plan;
    plan.width = 5;
    plan.height = 4;
    plan.values = countingValues(5, 4, 100);
    plan.values[6] = -32768;
    plan.nodata = "-32768";
    plan.tileSide = 16;
    plan.compression = COMPRESSION_ADOBE_DEFLATE;
    plan.predictor = PREDICTOR_HORIZONTAL;
    plan.pixelScale = {1.0 / 1200, 1.0 / 1200, 0};
    plan.tiepoint = {0, 0, 0, 8, 46, 0};
    plan.keys = geographicKeys();
    return readWholeFile(writeGeoTiff("walk-source.tif", plan));
}

// A virtual raster over a small ASCII grid beside it (written here), its
// XML parsed and its source read through the walk too.
std::string virtualRaster() {
    writeTempFile("walk-vrt-source.asc",
                  std::string("ncols 3\nnrows 2\nxllcorner 8\nyllcorner 46\ncellsize 0.001\nNODATA_value -9999\n"
                              "1 2 3\n4 -9999 6\n"));
    return "<VRTDataset rasterXSize=\"4\" rasterYSize=\"2\">\n"
           "  <SRS>EPSG:4326</SRS>\n"
           "  <GeoTransform>8, 0.001, 0, 46.002, 0, -0.001</GeoTransform>\n"
           "  <VRTRasterBand dataType=\"Float32\" band=\"1\">\n"
           "    <NoDataValue>-9999</NoDataValue>\n"
           "    <ComplexSource>\n"
           "      <SourceFilename relativeToVRT=\"1\">walk-vrt-source.asc</SourceFilename>\n"
           "      <SourceBand>1</SourceBand>\n"
           "      <SrcRect xOff=\"0\" yOff=\"0\" xSize=\"3\" ySize=\"2\"/>\n"
           "      <DstRect xOff=\"1\" yOff=\"0\" xSize=\"3\" ySize=\"2\"/>\n"
           "      <NODATA>-9999</NODATA>\n"
           "    </ComplexSource>\n"
           "  </VRTRasterBand>\n"
           "</VRTDataset>\n";
}

// A 16-bit grey PNG of 4 x 3 samples, with a world file and a .prj beside
// it (written here), so that its placement is read too.
std::string greyPng() {
    writeTempFile("walk.pgw", "30\n0\n0\n-30\n500015\n5000885\n");
    writeTempFile("walk.prj", "PROJCS[\"WGS 84 / UTM zone 32N\",UNIT[\"metre\",1],AUTHORITY[\"EPSG\",\"32632\"]]");
    auto chunk = [](const char* type, const std::vector<uint8_t>& data) {
        std::string bytes;
        for (int i = 0; i < 4; ++i) bytes += char(data.size() >> (24 - 8 * i));
        std::string body(type, 4);
        body.append(data.begin(), data.end());
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        bytes += body;
        for (int i = 0; i < 4; ++i) bytes += char(crc >> (24 - 8 * i));
        return bytes;
    };
    std::vector<uint8_t> rows;
    for (int r = 0; r < 3; ++r) {
        rows.push_back(0);  // no filter
        for (int c = 0; c < 4; ++c) {
            const int v = 1000 * r + 300 * c;
            rows.push_back(uint8_t(v >> 8));
            rows.push_back(uint8_t(v));
        }
    }
    std::vector<uint8_t> zlibStream = {0x78, 0x9C};  // zlib's wrapper around the raw deflate
    const std::vector<uint8_t> raw = deflated(rows, false);
    zlibStream.insert(zlibStream.end(), raw.begin(), raw.end());
    const uLong check = adler32(adler32(0, nullptr, 0), rows.data(), uInt(rows.size()));
    for (int i = 0; i < 4; ++i) zlibStream.push_back(uint8_t(check >> (24 - 8 * i)));
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", {0, 0, 0, 4, 0, 0, 0, 3, 16, 0, 0, 0, 0}) +
           chunk("IDAT", zlibStream) + chunk("IEND", {});
}

// A window of a GeoTIFF (written by geoTiff() beside it): the source's
// part read alone.
std::string geoTiffWindow() {
    return "<VRTDataset rasterXSize=\"3\" rasterYSize=\"2\">\n"
           "  <SRS>EPSG:4326</SRS>\n"
           "  <GeoTransform>8.001, 0.000833333333333, 0, 45.999166666666667, 0, -0.000833333333333</GeoTransform>\n"
           "  <VRTRasterBand dataType=\"Int16\" band=\"1\">\n"
           "    <NoDataValue>-32768</NoDataValue>\n"
           "    <SimpleSource>\n"
           "      <SourceFilename relativeToVRT=\"1\">walk-source.tif</SourceFilename>\n"
           "      <SourceBand>1</SourceBand>\n"
           "      <SrcRect xOff=\"1\" yOff=\"1\" xSize=\"3\" ySize=\"2\"/>\n"
           "      <DstRect xOff=\"0\" yOff=\"0\" xSize=\"3\" ySize=\"2\"/>\n"
           "    </SimpleSource>\n"
           "  </VRTRasterBand>\n"
           "</VRTDataset>\n";
}

struct WalkMap {
    const char* name;
    const char* fileName;
    std::string bytes;
    const char* headerText;  // the .hdr companion, or nullptr
    int32_t meshType;
};

std::vector<WalkMap> walkMaps() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {
        {"RawFloat", "walk.r32", littleEndianFloats({0, 0.25f, 0.5f, 0.75f, 0.125f, nan, 1, 0.5f, 0.5f, 0.5f, 0, 0.25f,
                                                     0.75f, 0.5f, 0.25f, 1}),
         nullptr, MESH_GRID_SMART_SPLIT},
        {"Terragen", "walk.ter",
         std::string("TERRAGENTERRAIN SIZE\x02\x00\x00\x00XPTS\x03\x00\x00\x00YPTS\x03\x00\x00\x00"
                     "SCAL\x00\x00\xf0\x41\x00\x00\xf0\x41\x00\x00\x80\x3f"
                     "ALTW\x00\x40\x0a\x00",
                     64) +
             std::string("\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00\x07\x00\x08\x00\x09\x00", 18),
         nullptr, MESH_GRID_POINT},
        {"SrtmTile", "N45W122.hgt", bigEndian16({100, 120, -32768, 90, 80, 70, 60, 200, 150}), nullptr,
         MESH_GRID_BILINEAR},
        {"SrtmTileArchive", "N47W122.hgt.gz", gzipped(bigEndian16({100, 120, -32768, 90, 80, 70, 60, 200, 150})),
         nullptr, MESH_GRID_SMART_SPLIT},
        {"GreyMap", "walk.pgm", "P2\n4 3\n255\n0 10 20 30\n40 50 60 70\n80 90 255 1\n", nullptr, MESH_GRID_SMART_SPLIT},
        {"AsciiGrid", "walk.asc",
         "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n1 2 3 4\n5 -9999 7 8\n9 10 11 12\n",
         nullptr, MESH_GRID_SMART_SPLIT},
        {"BilRaster", "walk.bil", bigEndian16({1, 2, 3, 4, 5, -9999, 7, 8, 9, 10, 11, 12}),
         "BYTEORDER M\nLAYOUT BIL\nNROWS 3\nNCOLS 4\nNBANDS 1\nNBITS 16\nNODATA -9999\nXDIM 1\nYDIM 1\n",
         MESH_GRID_SMART_SPLIT},
        {"FloatGrid", "walk.flt", littleEndianFloats({1, 2, 3, -9999, 5, 6, 7, 8, 9}),
         "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 45\ncellsize 0.001\nNODATA_value -9999\nbyteorder LSBFIRST\n",
         MESH_GRID_SMART_SPLIT},
        {"PdsImage", "walk.img", pdsImage(), nullptr, MESH_GRID_SMART_SPLIT},
        {"UsgsDem", "walk.dem", usgsDem(), nullptr, MESH_GRID_SMART_SPLIT},
        {"VistaDem", "vista.dem", vistaDem(), nullptr, MESH_GRID_SMART_SPLIT},
        {"GeoTiff", "walk.tif", geoTiff(), nullptr, MESH_GRID_SMART_SPLIT},
        {"VirtualRaster", "walk.vrt", virtualRaster(), nullptr, MESH_GRID_SMART_SPLIT},
        {"GeoTiffWindow", "window.vrt", geoTiffWindow(), nullptr, MESH_GRID_SMART_SPLIT},
        {"PngHeightmap", "walk.png", greyPng(), nullptr, MESH_GRID_SMART_SPLIT},
        // The adaptive mesher's allocations (its run memory, the priority
        // structure, the mesh arrays) walked as well.
        {"AsciiGridAdaptive", "adaptive.asc",
         "ncols 5\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n"
         "1 2 3 4 9\n5 -9999 7 8 2\n9 10 11 12 0\n3 1 4 1 5\n",
         nullptr, MESH_ADAPTIVE},
        {"SrtmTileAdaptive", "N46W122.hgt", bigEndian16({100, 120, -32768, 90, 80, 70, 60, 200, 150}), nullptr,
         MESH_ADAPTIVE},
    };
}

std::string writeWalkMap(const WalkMap& map) {
    if (map.headerText) {
        std::string stem = map.fileName;
        writeTempFile(stem.substr(0, stem.size() - 4) + ".hdr", std::string(map.headerText));
    }
    return writeTempFile(map.fileName, map.bytes);
}

// ---- allocations of each stage, measured on the core directly

struct Stages {
    long header;        // end of the header pass (grid's raster included)
    long samples;       // end of the sample pass
    long conditioning;  // end of normalisation and hole filling (the rim means, the cells remembered)
    long smoothing;     // end of the smooth fill; the end of conditioning when not asked for
    long mesh;          // end of the mesher
};

long allocationsOf(void (*stage)(ElevationGrid*, const char*, const WalkMap&), ElevationGrid* grid,
                   const char* path, const WalkMap& map) {
    failAllocationAt(0);
    stage(grid, path, map);
    return allocationsSince();
}

// The mesher runs at the budget the import computes with the density answered 100 %.
Stages measureStages(const std::string& path, const WalkMap& map, bool withMesh, bool smooth) {
    ElevationGrid grid;
    Stages s = {};
    s.header = allocationsOf([](ElevationGrid* g, const char* p, const WalkMap&) {
        initElevationGrid(g);
        EXPECT_EQ(readElevationHeader(p, g), 1);
    }, &grid, path.c_str(), map);
    s.samples = s.header + allocationsOf([](ElevationGrid* g, const char* p, const WalkMap&) {
        EXPECT_EQ(readElevationSamples(p, g), 1);
    }, &grid, path.c_str(), map);
    s.conditioning = s.samples + allocationsOf([](ElevationGrid* g, const char*, const WalkMap&) {
        normalizeSamples(g);
        rememberHoleCells(g);
        fillHoles(g, FILL_RIM_MEAN, 0.0);
    }, &grid, path.c_str(), map);
    s.smoothing = s.conditioning;
    if (smooth) {
        s.smoothing += allocationsOf([](ElevationGrid* g, const char*, const WalkMap&) {
            EXPECT_EQ(smoothHoleCells(g, nullptr), 1);
        }, &grid, path.c_str(), map);
    }
    s.mesh = s.smoothing;
    if (withMesh) {
        s.mesh += allocationsOf([](ElevationGrid* g, const char*, const WalkMap& m) {
            const uint32_t budget = static_cast<uint32_t>(static_cast<float>(fullGridTriangleCount(g)) * 1.0f);
            EXPECT_EQ(buildTerrainMesh(g, budget, m.meshType, 0.01f), 1);
        }, &grid, path.c_str(), map);
    }
    failAllocationAt(0);
    releaseElevationGrid(&grid);
    return s;
}

// ---- the walks

class AllocationWalk : public ::testing::TestWithParam<WalkMap> {};

void PrintTo(const WalkMap& map, std::ostream* out) { *out << map.name; }

// The whole budget, and the proposed error bound of 1 % (0.01, as measured).
// The host offers a monitor: progress must not change what is allocated.
// "Fill holes" is answered where the map has missing samples.
void answerPanel(HostModel& host, int32_t meshType, bool smooth) {
    host.script.offerMonitor = true;
    host.script.answers = {{"Mesh density", 100.0},
                           {"Mesh type", static_cast<double>(meshType)},
                           {"Max error for Adaptive", 1.0},
                           {"Fill holes", smooth ? 1.0 : 0.0}};
}

int runObjectImport(HostModel& host, const std::string& path) {
    host.objectLocal.filename = path.c_str();
    return host.runObjectImport(objectImportActivate, 5);
}

// Polygons name only points that were created; with a whole hand-over every
// point is where its elevation range puts it.
void expectWholeObject(const HostModel& host) {
    EXPECT_EQ(host.objectLocal.result, IPSTAT_OK);
    EXPECT_EQ(host.message(), UNTOUCHED);
    ASSERT_FALSE(host.points.empty());
    EXPECT_EQ(host.objectCalls(), "layer pivot vmap point*" + std::to_string(host.points.size()) + " polygon*" +
                                      std::to_string(host.polygons.size()) + " surface done");
    for (const auto& corners : host.polygons) {
        for (uint32_t id : corners) EXPECT_LT(id, host.points.size());
    }
    EXPECT_EQ(host.tagNames, std::vector<std::string>{"Terravane"});
    for (int32_t tag : host.polygonTag) EXPECT_EQ(tag, 0);
}

void walkObjectImport(const std::string& path, const WalkMap& map, bool smooth) {
    const Stages stages = measureStages(path, map, true, smooth);
    const long pointList = stages.mesh + 1;  // then the x list and the z list
    const long total = stages.mesh + 3;
    {
        HostModel host;
        answerPanel(host, map.meshType, smooth);
        failAllocationAt(0);
        ASSERT_EQ(runObjectImport(host, path), AFUNC_OK);
        ASSERT_EQ(allocationsSince(), total) << "the import allocates other than its stages and three lists";
        expectWholeObject(host);
        ASSERT_TRUE(host.faults.empty()) << host.faults.front();
    }
    for (long n = 1; n <= total + 1; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n) + " of " + std::to_string(total));
        HostModel host;
        answerPanel(host, map.meshType, smooth);
        failAllocationAt(n);
        ASSERT_EQ(runObjectImport(host, path), AFUNC_OK);
        failAllocationAt(0);
        for (const std::string& m : host.faults) ADD_FAILURE() << m;
        const int result = host.objectLocal.result;
        if (n <= stages.samples) {
            EXPECT_EQ(result, n <= stages.header ? IPSTAT_NOREC : IPSTAT_BADFILE);
            EXPECT_TRUE(host.panels.empty());
            EXPECT_EQ(host.objectCalls(), "");
            // Whichever allocation it was, the reason says so and names the file.
            EXPECT_EQ(host.message().rfind(std::string(map.fileName) + ": no memory", 0), 0u) << host.message();
        } else if (n <= stages.smoothing || n > total) {
            expectWholeObject(host);
            for (const auto& p : host.points) {
                EXPECT_TRUE(p[1] >= host.control("Minimum Elevation")->number - 1e-3 &&
                            p[1] <= host.control("Maximum Elevation")->number + 1e-3)
                    << "a hole left unfilled: y " << p[1];
            }
        } else {
            EXPECT_EQ(result, IPSTAT_FAILED);
            EXPECT_EQ(host.objectCalls(), "layer pivot");
            EXPECT_EQ(host.message(), n == pointList ? std::string(NO_MEMORY_FOR_POINTS) : UNTOUCHED);
        }
    }
}

// The formats that no row of walkMaps reads as, by their codes.
std::vector<uint32_t> formatsWithoutWalk() {
    std::set<uint32_t> walked;
    for (const WalkMap& map : walkMaps()) {
        ElevationGrid grid;
        initElevationGrid(&grid);
        if (readElevationHeader(writeWalkMap(map).c_str(), &grid)) walked.insert(grid.raster->format);
        releaseElevationGrid(&grid);
    }
    std::vector<uint32_t> missing;
    for (uint32_t row = 0; elevationFormatOfRow(row) != FORMAT_NONE; ++row)
        if (!walked.count(elevationFormatOfRow(row))) missing.push_back(elevationFormatOfRow(row));
    return missing;
}

TEST_P(AllocationWalk, ObjectImport) {
    for (uint32_t format : formatsWithoutWalk()) ADD_FAILURE() << "format " << format << " has no row in walkMaps";
    const WalkMap& map = GetParam();
    const std::string path = writeWalkMap(map);
    for (bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth fill" : "rim-mean fill");
        walkObjectImport(path, map, smooth);
    }
}

int runImageImport(HostModel& host, const std::string& path) {
    host.imageLocal.filename = path.c_str();
    host.script.offerMonitor = true;
    return host.runImageImport(imageImportActivate, 5);
}

TEST_P(AllocationWalk, ImageImport) {
    const WalkMap& map = GetParam();
    const std::string path = writeWalkMap(map);
    for (bool smooth : {false, true}) {
        const Stages stages = measureStages(path, map, false, smooth);
        for (int item : {0, 1, 2, 3}) {
            const long total = stages.smoothing + (item == 0 ? 0 : 1);  // the line buffer
            const std::map<std::string, double> answers = {{"Import As", item}, {"Fill holes", smooth ? 1 : 0}};
            {
                HostModel host;
                host.script.answers = answers;
                failAllocationAt(0);
                ASSERT_EQ(runImageImport(host, path), AFUNC_OK);
                ASSERT_EQ(allocationsSince(), total) << "item " << item << (smooth ? ", smooth" : "");
                ASSERT_EQ(host.imageLocal.result, IPSTAT_OK) << "item " << item;
            }
            for (long n = 1; n <= total + 1; ++n) {
                SCOPED_TRACE("item " + std::to_string(item) + (smooth ? ", smooth fill" : ", rim-mean fill") +
                             ", failing allocation " + std::to_string(n) + " of " + std::to_string(total));
                HostModel host;
                host.script.answers = answers;
                failAllocationAt(n);
                ASSERT_EQ(runImageImport(host, path), AFUNC_OK);
                failAllocationAt(0);
                for (const std::string& m : host.faults) ADD_FAILURE() << m;
                const int result = host.imageLocal.result;
                if (n <= stages.samples) {
                    EXPECT_EQ(result, n <= stages.header ? IPSTAT_NOREC : IPSTAT_BADFILE);
                    EXPECT_TRUE(host.panels.empty());
                    EXPECT_EQ(host.imageCalls(), "");
                } else if (n <= stages.smoothing || n > total) {
                    EXPECT_EQ(result, IPSTAT_OK);
                    EXPECT_EQ(host.imageCalls(), "begin setSize sendLine*" + std::to_string(host.height) +
                                                     " protocolDone localDone");
                    for (size_t i = 0; item == 0 && i + 4 <= host.pixels.size(); i += 4) {
                        float v;
                        std::memcpy(&v, host.pixels.data() + i, 4);
                        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << "a hole left unfilled: " << v;
                    }
                } else {
                    // The line buffer: nothing of the image may be left begun and unfinished.
                    EXPECT_EQ(result, IPSTAT_FAILED);
                    EXPECT_EQ(host.imageCalls().find("sendLine"), std::string::npos);
                    EXPECT_EQ(host.imageCalls().find("Done"), std::string::npos);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, AllocationWalk, ::testing::ValuesIn(walkMaps()),
                         [](const ::testing::TestParamInfo<WalkMap>& row) { return row.param.name; });

}  // namespace
