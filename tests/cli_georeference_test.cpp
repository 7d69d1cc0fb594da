// Outputs that know where they are, end to end through
// `terravane`: the host's notes and the module agree on every .prj (one
// table through both), a failed image import says why, image outputs carry
// the input's place as GDAL reads it (gdalinfo: corners and system, for
// GeoTIFF, SRTM, ESRI ASCII grid and BIL inputs), meshes say where they lie
// (glTF extras.georeference, OBJ and PLY comments, a .prj beside) and are
// put back on the map from what they say, to 2 mm over 65 km.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_support.h"
#include "elevation/describe.h"
#include "map_files.h"
#include "mesh_file_reading.h"
#include "test_support.h"

namespace {

const std::string UTM33 =
    "PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",15],PARAMETER[\"scale_factor\",0.9996],"
    "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1],"
    "AUTHORITY[\"EPSG\",\"32633\"]]";

#define REQUIRE_GDAL()                                                              \
    do {                                                                            \
        if (!programOnPath("gdalinfo") || !programOnPath("gdal_translate"))         \
            GTEST_SKIP() << "GDAL's tools are absent (scripts/setup installs them)"; \
    } while (0)

std::string noteOf(const CommandResult& run, const std::string& note) {
    return run.err.find(note) != std::string::npos ? note : "";
}

// ---- the notes and the module ------------------------------------------------------

// The same .prj cases through the module (the sizes it proposes for a 3 x 2
// grid of 10-unit cells, in the unit it read from the .prj) and through the
// command-line host's notes (from the core's description): the host warns of
// heights whose unit nothing gives exactly where the module read a unit other
// than the metre, and names the system the module used.
TEST(CliGeoreference, PrjCasesAgreeBetweenTheModuleAndTheNotes) {
    const std::string feetNote = "heights taken as metres; the .prj gives no vertical unit";
    const std::string projected = "ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 1000\ncellsize 10\n1 2 3\n4 5 6\n";
    const std::string degrees = "ncols 3\nnrows 2\nxllcorner 8.5\nyllcorner 46.5\ncellsize 0.001\n1 2 3\n4 5 6\n";
    const double usFoot = 0.304800609601219, foot = 0.3048;
    struct Case {
        const char* name;
        const char* prj;         // nullptr: no .prj at all
        const std::string* grid;
        CrsKind kind;            // as the core reads it
        double unitMetres;       // of the proposed size: 2 cells x 10 x unit (0: degrees)
        int note;
        int epsg;
    } cases[] = {
        {"UtmInMetres", UTM33.c_str(), &projected, CRS_PROJECTED, 1.0, 0, 32633},
        {"UsSurveyFoot",
         "PROJCS[\"NAD83 / Idaho West (ftUS)\",GEOGCS[\"NAD83\",UNIT[\"degree\",0.0174532925199433]],"
         "PROJECTION[\"Transverse_Mercator\"],UNIT[\"US survey foot\",0.304800609601219],AUTHORITY[\"EPSG\",\"2243\"]]",
         &projected, CRS_PROJECTED, usFoot, 1, 2243},
        {"EsriFootUs",
         "PROJCS[\"NAD_1983_StatePlane_Idaho_West_FIPS_1103_Feet\",GEOGCS[\"GCS_North_American_1983\","
         "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],UNIT[\"Foot_US\",0.3048006096012192]]",
         &projected, CRS_PROJECTED, 0.3048006096012192, 1, 0},
        {"InternationalFeet", "PROJCS[\"x\",GEOGCS[\"g\",UNIT[\"degree\",0.01745]],UNIT[\"foot\",0.3048]]", &projected,
         CRS_PROJECTED, foot, 1, 0},
        // A unit whose name says nothing of feet is a metre to the module: no note either.
        {"AbbreviatedFeet", "PROJCS[\"x\",GEOGCS[\"g\",UNIT[\"degree\",0.01745]],UNIT[\"ft\",0.3048]]", &projected,
         CRS_PROJECTED, 1.0, 0, 0},
        {"LocalInFeet", "LOCAL_CS[\"site grid\",UNIT[\"Foot\",0.3048]]", &projected, CRS_PROJECTED, foot, 1, 0},
        {"LeadingBlanks", "\r\n  PROJCS[\"x\",UNIT[\"US survey foot\",0.304800609601219]]", &projected, CRS_PROJECTED,
         usFoot, 1, 0},
        {"LowerCase", "projcs[\"x\",unit[\"foot\",0.3048]]", &projected, CRS_PROJECTED, foot, 1, 0},
        {"Geographic", "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                       "UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4326\"]]",
         &degrees, CRS_GEOGRAPHIC, 0.0, 0, 4326},
        {"NotASystem", "this is not a coordinate system", &projected, CRS_NONE, 1.0, 0, 0},
        {"NoPrj", nullptr, &projected, CRS_NONE, 1.0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string base = std::string("prj-") + c.name;
        std::remove(tempPath(base + ".prj").c_str());
        if (c.prj) writeTempFile(base + ".prj", std::string(c.prj));
        const std::string grid = writeTempFile(base + ".asc", *c.grid);

        MapDescription* map = new MapDescription;
        ASSERT_TRUE(describeElevationMap(grid.c_str(), map)) << c.name;
        EXPECT_EQ(map->crs.kind, c.kind) << c.name;
        EXPECT_EQ(map->crs.epsg, c.epsg) << c.name;
        delete map;

        CommandResult run = runTerravane({"object", grid, "-o", tempPath(base + ".obj"), "--json"});
        ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
        const nlohmann::json summary = summaryOf(run);
        const double sizeX = summary["proposed"]["sizeX"].get<double>();
        if (c.unitMetres > 0.0) {
            EXPECT_NEAR(sizeX, 20.0 * c.unitMetres, 1e-4) << c.name << ": the module's unit";
        } else {
            EXPECT_GT(sizeX, 100.0) << c.name << ": degrees become metres";
        }
        const int moduleReadAnotherUnit = c.unitMetres > 0.0 && std::fabs(sizeX - 20.0) > 1e-3;
        EXPECT_EQ(noteOf(run, feetNote), c.note ? feetNote : "") << c.name << ": " << run.err;
        EXPECT_EQ(moduleReadAnotherUnit, c.note) << c.name << ": the note follows the module's unit";
        const nlohmann::json& crs = summary["map"]["crs"];
        if (c.kind == CRS_NONE) {
            EXPECT_TRUE(crs.is_null()) << c.name;
        } else {
            EXPECT_EQ(crs["kind"], c.kind == CRS_GEOGRAPHIC ? "geographic" : "projected") << c.name;
        }
    }
}

// A file cut inside its samples: the image import fails with the reason the
// object import gives, which names where the text ends.
TEST(CliGeoreference, FailedImageImportSaysWhy) {
    const std::string cut = writeTempFile("cut.asc", "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n4 5");
    CommandResult object = runTerravane({"object", cut, "-o", tempPath("cut.obj")});
    CommandResult image = runTerravane({"image", cut, "-o", tempPath("cut.tif")});
    EXPECT_EQ(object.exitStatus, 3) << object.err;
    EXPECT_EQ(image.exitStatus, 3) << image.err;
    const size_t quote = object.err.find(": \"");
    ASSERT_NE(quote, std::string::npos) << object.err;
    const std::string reason = object.err.substr(quote);
    EXPECT_NE(image.err.find(reason), std::string::npos) << "object: " << object.err << "image: " << image.err;
    EXPECT_EQ(std::count(image.err.begin(), image.err.end(), '\n'), 1) << image.err;

    // Not recognised: the header's reason.
    const std::string noHeader = writeTempFile("no-header.asc", "1 2 3\n4 5 6\n");
    CommandResult unknown = runTerravane({"image", noHeader, "-o", tempPath("no-header.tif"), "--json"});
    EXPECT_EQ(unknown.exitStatus, 2) << unknown.err;
    EXPECT_NE(unknown.err.find("(result 1): \""), std::string::npos) << unknown.err;
    EXPECT_TRUE(summaryOf(unknown)["map"]["refused"].is_string()) << unknown.out;
}

// ---- images ------------------------------------------------------------------------

// gdalinfo -json of a file.
nlohmann::json gdalInfo(const std::string& path) {
    CommandResult run = runProgram("gdalinfo", {"-json", path});
    EXPECT_EQ(run.exitStatus, 0) << path << ": " << run.err;
    nlohmann::json info = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(info.is_object()) << run.out;
    return info.is_object() ? info : nlohmann::json::object();
}

// The system's EPSG code as GDAL identifies it (its last ID["EPSG",n]).
std::string gdalEpsg(const nlohmann::json& info) {
    if (!info.contains("coordinateSystem")) return "none";
    const std::string wkt = info["coordinateSystem"]["wkt"].get<std::string>();
    const size_t at = wkt.rfind("ID[\"EPSG\",");
    if (at == std::string::npos) return "no code";
    return wkt.substr(at + 10, wkt.find(']', at) - at - 10);
}

void expectSamePlace(const std::string& name, const std::string& input, const std::string& output, int bands = 1) {
    const nlohmann::json in = gdalInfo(input), out = gdalInfo(output);
    ASSERT_TRUE(in.contains("geoTransform")) << name << ": GDAL places the input";
    ASSERT_TRUE(out.contains("geoTransform")) << name << ": GDAL places the output";
    EXPECT_EQ(out["size"], in["size"]) << name;
    const double cell = std::fabs(in["geoTransform"][1].get<double>());
    for (const char* corner : {"upperLeft", "lowerLeft", "upperRight", "lowerRight", "center"})
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(out["cornerCoordinates"][corner][k].get<double>(), in["cornerCoordinates"][corner][k].get<double>(),
                        cell / 100)
                << name << " " << corner;
    EXPECT_EQ(gdalEpsg(out), gdalEpsg(in)) << name;
    EXPECT_NE(gdalEpsg(in), "none") << name << ": the case should have a system";
    EXPECT_EQ(out["bands"].size(), size_t(bands)) << name;
}

// The module's elevations (the description's range) against GDAL's reading
// of the output with its band offset and scale.
void expectLevelsAsElevations(const std::string& name, const std::string& output, double low, double high) {
    const nlohmann::json out = gdalInfo(output);
    const nlohmann::json& band = out["bands"][0];
    ASSERT_TRUE(band.contains("offset") && band.contains("scale")) << name << ": " << band.dump();
    EXPECT_DOUBLE_EQ(band["offset"].get<double>(), low) << name;
    const double top = band["type"] == "Float32" ? 1.0 : band["type"] == "UInt16" ? 65535.0 : 255.0;
    EXPECT_NEAR(band["offset"].get<double>() + band["scale"].get<double>() * top, high, 1e-9 * std::fabs(high) + 1e-9)
        << name;
}

// A 40 x 30 grid of heights 100 + 3 c + 7 r (file rows north first), as an
// ESRI ASCII grid in UTM 33N with the given lower-left corner and cell.
std::string writeUtmGrid(const std::string& base, int columns, int rows, double west, double south, double cell) {
    std::string text = "ncols " + std::to_string(columns) + "\nnrows " + std::to_string(rows) + "\nxllcorner " +
                       std::to_string(west) + "\nyllcorner " + std::to_string(south) + "\ncellsize " +
                       std::to_string(cell) + "\n";
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) text += std::to_string(100 + 3 * c + 7 * r) + (c + 1 < columns ? " " : "\n");
    }
    writeTempFile(base + ".prj", UTM33);
    return writeTempFile(base + ".asc", text);
}

TEST(CliGeoreference, ImageOutputsHaveTheInputsCornersAndSystemInGdal) {
    REQUIRE_GDAL();
    const std::string asc = writeUtmGrid("place-utm", 40, 30, 500000, 4000000, 30);
    // The same map as GDAL writes it: a GeoTIFF and an ESRI BIL.
    const std::string tif = tempPath("place-utm.tif"), bil = tempPath("place-utm.bil");
    ASSERT_EQ(runProgram("gdal_translate", {"-q", "-of", "GTiff", "-a_srs", "EPSG:32633", asc, tif}).exitStatus, 0);
    ASSERT_EQ(runProgram("gdal_translate", {"-q", "-of", "EHdr", "-ot", "Int16", asc, bil}).exitStatus, 0);
    // An SRTM tile: GDAL places it by its name.
    // GDAL takes tiles of its sides only (1201: three arc-seconds).
    std::vector<int16_t> heights(1201 * 1201);
    for (size_t i = 0; i < heights.size(); ++i) heights[i] = static_cast<int16_t>(500 + (i % 1201) / 10 + (i / 1201) / 5);
    const std::string hgt = writeHgt("N46E008.hgt", heights);
    struct Case {
        const char* name;
        std::string input;
        double low, high;
    } cases[] = {
        {"GeoTiff", tif, 100, 100 + 3 * 39 + 7 * 29},
        {"Srtm", hgt, 500, 500 + 120 + 240},  // 1200 / 10 across, 1200 / 5 down
        {"EsriAsciiGrid", asc, 100, 100 + 3 * 39 + 7 * 29},
        {"Bil", bil, 100, 100 + 3 * 39 + 7 * 29},
    };
    for (const Case& c : cases) {
        for (const char* ending : {".tif", ".png"}) {
            const std::string out = tempPath(std::string("placed-") + c.name + ending);
            CommandResult run = runTerravane({"image", c.input, "-o", out, "--json"});
            ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
            expectSamePlace(std::string(c.name) + ending, c.input, out);
            expectLevelsAsElevations(std::string(c.name) + ending, out, c.low, c.high);
            const nlohmann::json levels = summaryOf(run)["levels"];
            EXPECT_EQ(levels["lowElevation"], c.low) << c.name;
            EXPECT_EQ(levels["highElevation"], c.high) << c.name;
            EXPECT_EQ(levels["unit"], "metre") << c.name;
        }
    }
    // The 8-bit and RGB pixel types and the grey map: the same place.
    for (const char* as : {"grey-8bit", "rgb-float", "rgb-8bit"}) {
        const std::string out = tempPath(std::string("placed-") + as + ".tif");
        ASSERT_EQ(runTerravane({"image", asc, "-o", out, "--as", as}).exitStatus, 0) << as;
        const int bands = std::string(as) == "grey-8bit" ? 1 : std::string(as) == "rgb-float" ? 3 : 4;
        expectSamePlace(as, asc, out, bands);
        expectLevelsAsElevations(as, out, 100, 100 + 3 * 39 + 7 * 29);
    }
    const std::string pgm = tempPath("placed.pgm");
    ASSERT_EQ(runTerravane({"image", asc, "-o", pgm}).exitStatus, 0);
    expectSamePlace("pgm", asc, pgm);
    EXPECT_TRUE(fileExists(tempPath("placed.wld")));
    EXPECT_TRUE(fileExists(tempPath("placed.prj")));
    EXPECT_TRUE(fileExists(tempPath("placed-Srtm.pgw")));
}

// The .prj beside an image of a map known by its EPSG code alone holds WKT
// that GDAL takes for the same system (the same PROJ definition), and a
// system given by WKT without a code is a GeoTIFF system GDAL reads.
TEST(CliGeoreference, SystemsByCodeGetTheirWktAndWktWithoutACodeReadsInGdal) {
    REQUIRE_GDAL();
    if (!programOnPath("gdalsrsinfo")) GTEST_SKIP() << "gdalsrsinfo is absent";
    const std::string asc = writeUtmGrid("code-utm", 4, 3, 500000, 4000000, 30);
    for (const char* code : {"4326", "4258", "4269", "3857", "32633", "32733", "25832", "26910"}) {
        const std::string tif = tempPath(std::string("code-") + code + ".tif");
        std::vector<std::string> args = {"-q", "-a_srs", std::string("EPSG:") + code};
        if (std::atoi(code) < 5000) args.insert(args.end(), {"-a_ullr", "8", "47", "8.1", "46.9"});
        args.insert(args.end(), {asc, tif});
        ASSERT_EQ(runProgram("gdal_translate", args).exitStatus, 0) << code;
        std::remove((tif + ".aux.xml").c_str());
        const std::string png = tempPath(std::string("code-out-") + code + ".png");
        CommandResult run = runTerravane({"image", tif, "-o", png});
        ASSERT_EQ(run.exitStatus, 0) << code << ": " << run.err;
        const std::string prj = tempPath(std::string("code-out-") + code + ".prj");
        CommandResult ours = runProgram("gdalsrsinfo", {"-o", "proj4", prj});
        CommandResult theirs = runProgram("gdalsrsinfo", {"-o", "proj4", std::string("EPSG:") + code});
        EXPECT_EQ(ours.out, theirs.out) << code;
        EXPECT_NE(runProgram("gdalsrsinfo", {"-o", "epsg", prj}).out.find(std::string("EPSG:") + code), std::string::npos)
            << code;
    }
    // A state plane in US feet, its .prj without a code.
    const std::string feet =
        "PROJCS[\"NAD_1983_StatePlane_Idaho_West_FIPS_1103_Feet\",GEOGCS[\"GCS_North_American_1983\","
        "DATUM[\"D_North_American_1983\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],"
        "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\","
        "2624666.667],PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",-115.75],"
        "PARAMETER[\"Scale_Factor\",0.9999333333333333],PARAMETER[\"Latitude_Of_Origin\",41.66666666666666],"
        "UNIT[\"Foot_US\",0.3048006096012192]]";
    writeTempFile("idaho.prj", feet);
    const std::string grid = writeTempFile("idaho.asc", "ncols 4\nnrows 3\nxllcorner 2600000\nyllcorner 1200000\n"
                                                        "cellsize 30\n1 2 3 4\n5 6 7 8\n9 10 11 12\n");
    const std::string out = tempPath("idaho-out.tif");
    ASSERT_EQ(runTerravane({"image", grid, "-o", out}).exitStatus, 0);
    expectSamePlace("idaho", grid, out);
    const nlohmann::json in = gdalInfo(grid), written = gdalInfo(out);
    EXPECT_EQ(written["coordinateSystem"]["wkt"], in["coordinateSystem"]["wkt"]);
    EXPECT_EQ(readWholeFile(tempPath("idaho-out.prj")), feet + "\n");
}

// The module reads its own GeoTIFF output back as the same map: the place
// from the tags, the elevations from the band's offset and scale.
TEST(CliGeoreference, TheModuleReadsItsGeoTiffOutputAsTheMap) {
    const std::string asc = writeUtmGrid("again-utm", 40, 30, 500000, 4000000, 30);
    const std::string tif = tempPath("again.tif");
    ASSERT_EQ(runTerravane({"image", asc, "-o", tif}).exitStatus, 0);
    CommandResult first = runTerravane({"object", asc, "-o", tempPath("again-1.obj"), "--json"});
    CommandResult second = runTerravane({"object", tif, "-o", tempPath("again-2.obj"), "--json"});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    ASSERT_EQ(second.exitStatus, 0) << second.err;
    const nlohmann::json a = summaryOf(first), b = summaryOf(second);
    EXPECT_EQ(b["proposed"]["sizeX"], a["proposed"]["sizeX"]);
    EXPECT_EQ(b["proposed"]["sizeZ"], a["proposed"]["sizeZ"]);
    EXPECT_NEAR(b["proposed"]["minElevation"].get<double>(), a["proposed"]["minElevation"].get<double>(), 1e-4);
    EXPECT_NEAR(b["proposed"]["maxElevation"].get<double>(), a["proposed"]["maxElevation"].get<double>(), 1e-4);
    EXPECT_EQ(b["map"]["crs"]["epsg"], 32633);
    EXPECT_EQ(b["map"]["geoTransform"], a["map"]["geoTransform"]);
}

// ---- meshes ------------------------------------------------------------------------

struct Placement {
    double origin[3], scale[3];
    int hasElevation;
    std::string north, up;
};

// The OBJ's comment lines.
Placement placementOfObj(const std::string& path) {
    Placement p{};
    const std::string text = readWholeFile(path);
    char north[8] = {}, up[8] = {};
    const size_t origin = text.find("# origin: "), scale = text.find("# scale: "), axes = text.find("# axes: ");
    EXPECT_NE(origin, std::string::npos) << path;
    EXPECT_NE(axes, std::string::npos) << path;
    if (origin == std::string::npos || axes == std::string::npos) return p;
    p.hasElevation = std::sscanf(text.c_str() + origin, "# origin: %lf %lf %lf", &p.origin[0], &p.origin[1],
                                 &p.origin[2]) == 3;
    std::sscanf(text.c_str() + scale, "# scale: %lf %lf %lf", &p.scale[0], &p.scale[1], &p.scale[2]);
    std::sscanf(text.c_str() + axes, "# axes: east +x, north %7[^,], up %7s", north, up);
    p.north = north;
    p.up = up;
    return p;
}

// The glTF's root node extras.georeference, and its vertices from the .bin.
Placement placementOfGltf(const std::string& path, std::vector<float>* points, nlohmann::json* georeference) {
    Placement p{};
    const nlohmann::json gltf = nlohmann::json::parse(readWholeFile(path), nullptr, false);
    const nlohmann::json& root = gltf["nodes"][gltf["scenes"][0]["nodes"][0].get<int>()];
    *georeference = root["extras"]["georeference"];
    const nlohmann::json& g = *georeference;
    const char* keys[3] = {"east", "north", "elevation"};
    for (int k = 0; k < 3; ++k) p.origin[k] = g["origin"][keys[k]].is_number() ? g["origin"][keys[k]].get<double>() : 0;
    const char* scales[3] = {"east", "north", "up"};
    for (int k = 0; k < 3; ++k) p.scale[k] = g["scale"][scales[k]].is_number() ? g["scale"][scales[k]].get<double>() : 0;
    p.hasElevation = g["origin"]["elevation"].is_number();
    p.north = g["axes"]["north"];
    p.up = g["axes"]["up"];
    const nlohmann::json& accessor = gltf["accessors"][gltf["meshes"][0]["primitives"][0]["attributes"]["POSITION"].get<int>()];
    const nlohmann::json& view = gltf["bufferViews"][accessor["bufferView"].get<int>()];
    const std::string bin = readWholeFile(path.substr(0, path.rfind('.')) + ".bin");
    const size_t count = accessor["count"].get<size_t>();
    const size_t offset = view.value("byteOffset", size_t(0));
    points->resize(3 * count);
    std::memcpy(points->data(), bin.data() + offset, 12 * count);
    if (root.contains("translation")) {
        for (size_t i = 0; i < count; ++i)
            for (int k = 0; k < 3; ++k) (*points)[3 * i + k] += static_cast<float>(root["translation"][k].get<double>());
    }
    return p;
}

// Map coordinates of a file point by what the file says.
void mapOfPoint(const Placement& p, const float* point, double map[3]) {
    const double fileNorth = p.north == "-z" ? -double(point[2]) : p.north == "+y" ? double(point[1]) : NAN;
    const double fileUp = p.up == "+y" ? double(point[1]) : p.up == "+z" ? double(point[2]) : NAN;
    map[0] = p.origin[0] + p.scale[0] * point[0];
    map[1] = p.origin[1] + p.scale[1] * fileNorth;
    map[2] = p.origin[2] + p.scale[2] * fileUp;
}

// Every vertex of a full-density grid-point mesh of writeUtmGrid's map, put
// back on the map by what its file says, lands on a sample's centre with that
// sample's height.
void expectOnTheMap(const std::string& name, const Placement& p, const std::vector<float>& points, double west,
                    double south, double cell, int columns, int rows, double metres) {
    ASSERT_EQ(points.size(), size_t(3 * columns * rows)) << name;
    double worst = 0.0, worstHeight = 0.0;
    for (size_t i = 0; i < points.size() / 3; ++i) {
        double map[3];
        mapOfPoint(p, &points[3 * i], map);
        const double c = (map[0] - west) / cell - 0.5, r = (map[1] - south) / cell - 0.5;
        const long column = std::lround(c), row = std::lround(r);
        ASSERT_TRUE(column >= 0 && column < columns && row >= 0 && row < rows) << name << " point " << i;
        worst = std::max(worst, std::max(std::fabs(c - column), std::fabs(r - row)) * cell);
        // Height of file row rows - 1 - row (rows run north first in the file).
        const double height = 100 + 3 * column + 7 * (rows - 1 - row);
        if (p.hasElevation) worstHeight = std::max(worstHeight, std::fabs(map[2] - height));
    }
    EXPECT_LE(worst, metres) << name << ": horizontal";
    EXPECT_LE(worstHeight, metres) << name << ": heights";
}

TEST(CliGeoreference, MeshesSayWhereTheyLieAndArePutBackOnTheMap) {
    const int columns = 40, rows = 30;
    const double west = 500000, south = 4000000, cell = 30;
    const std::string asc = writeUtmGrid("mesh-utm", columns, rows, west, south, cell);
    const std::vector<std::string> full = {"--mesh-type", "grid-point", "--density", "100"};
    struct Case {
        const char* name;
        const char* output;
        std::vector<std::string> args;
    } cases[] = {
        {"AsProposed", "placed.obj", {}},
        {"Scaled", "placed-scaled.obj", {"--scale", "1/100"}},
        {"OtherElevations", "placed-elevations.obj", {"--min-elevation", "0", "--max-elevation", "1000"}},
        {"Exaggerated", "placed-exaggerated.obj", {"--exaggerate", "3"}},
        {"FittedZUp", "placed-fitted.obj", {"--fit", "150", "--up", "z"}},
        {"Gltf", "placed.gltf", {"--scale", "1/10", "--exaggerate", "2"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"object", asc, "-o", tempPath(c.output), "--json"};
        args.insert(args.end(), full.begin(), full.end());
        args.insert(args.end(), c.args.begin(), c.args.end());
        CommandResult run = runTerravane(args);
        ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
        const nlohmann::json summary = summaryOf(run);
        EXPECT_EQ(summary["georeference"]["crs"], "EPSG:32633") << c.name;
        const std::string out = tempPath(c.output);
        const std::string prj = out.substr(0, out.rfind('.')) + ".prj";
        EXPECT_EQ(summary["prj"], prj) << c.name;
        EXPECT_EQ(readWholeFile(prj), UTM33 + "\n") << c.name << ": the map's own WKT";
        std::vector<float> points;
        Placement p;
        if (std::string(c.output).find(".gltf") != std::string::npos) {
            nlohmann::json georeference;
            p = placementOfGltf(out, &points, &georeference);
            EXPECT_EQ(georeference["crs"], "EPSG:32633");
            EXPECT_EQ(georeference["wkt"], UTM33);
        } else {
            p = placementOfObj(out);
            points = readObj(out).points;
        }
        EXPECT_TRUE(p.hasElevation) << c.name;
        // Within a hundredth of a metre, in the file's own float precision.
        expectOnTheMap(c.name, p, points, west, south, cell, columns, rows, 0.01);
    }
    // PLY carries the same lines as comments; STL only the .prj beside.
    ASSERT_EQ(runTerravane({"object", asc, "-o", tempPath("placed.ply")}).exitStatus, 0);
    EXPECT_NE(readWholeFile(tempPath("placed.ply")).find("comment origin: 500600 4000450 "), std::string::npos);
    ASSERT_EQ(runTerravane({"object", asc, "-o", tempPath("placed-stl.stl")}).exitStatus, 0);
    EXPECT_TRUE(fileExists(tempPath("placed-stl.prj")));
}

// OBJ vertices with double precision ("v x y z").
std::vector<double> objPointsInDouble(const std::string& path) {
    std::vector<double> points;
    const std::string text = readWholeFile(path);
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        double x, y, z;
        if (std::sscanf(text.c_str() + at, "v %lf %lf %lf", &x, &y, &z) == 3 && text.compare(at, 2, "v ") == 0)
            points.insert(points.end(), {x, y, z});
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return points;
}

// PLY vertices as double properties (the header says so).
std::vector<double> plyPointsInDouble(const std::string& path) {
    const std::string bytes = readWholeFile(path);
    const size_t body = bytes.find("end_header\n") + 11;
    EXPECT_NE(bytes.find("property double x\nproperty double y\nproperty double z\n"), std::string::npos);
    size_t count = 0;
    std::sscanf(bytes.c_str() + bytes.find("element vertex "), "element vertex %zu", &count);
    // x y z doubles, then s t and the normal as floats.
    const size_t record = 24 + 4 * 5;
    std::vector<double> points(3 * count);
    for (size_t i = 0; i < count; ++i) std::memcpy(&points[3 * i], bytes.data() + body + i * record, 24);
    return points;
}

TEST(CliGeoreference, PlaceMapWritesMapCoordinates) {
    const int columns = 40, rows = 30;
    const double west = 500000, south = 4000000, cell = 30;
    const std::string asc = writeUtmGrid("onmap-utm", columns, rows, west, south, cell);
    for (const char* ending : {".obj", ".ply", ".gltf"}) {
        const std::string out = tempPath(std::string("onmap") + ending);
        CommandResult run = runTerravane({"object", asc, "-o", out, "--place", "map", "--json", "--mesh-type",
                                          "grid-point", "--density", "100"});
        ASSERT_EQ(run.exitStatus, 0) << ending << ": " << run.err;
        EXPECT_EQ(summaryOf(run)["georeference"]["verticesInMapCoordinates"], true) << ending;
        std::vector<double> points;
        if (std::string(ending) == ".obj") points = objPointsInDouble(out);
        if (std::string(ending) == ".ply") points = plyPointsInDouble(out);
        // The module's float vertices, 1.2 km across: steps of 0.06 mm, then exact double sums.
        double tolerance = 1e-4;
        if (std::string(ending) == ".gltf") {
            std::vector<float> local;
            nlohmann::json georeference;
            placementOfGltf(out, &local, &georeference);
            const nlohmann::json gltf = nlohmann::json::parse(readWholeFile(out));
            const nlohmann::json& t = gltf["nodes"][0]["translation"];
            EXPECT_EQ(t, nlohmann::json({500600.0, 0.0, -4000450.0})) << "the map's centre, its elevation 0";
            // placementOfGltf added the translation in float: again in double.
            placementOfGltf(out, &local, &georeference);
            const nlohmann::json& accessor = gltf["accessors"][0];
            EXPECT_LE(accessor["max"][0].get<double>(), 600.0) << "float32 vertices stay near the origin";
            std::vector<float> raw(local.size());
            const std::string bin = readWholeFile(tempPath("onmap.bin"));
            std::memcpy(raw.data(), bin.data(), 4 * raw.size());
            for (size_t i = 0; i < raw.size(); ++i) points.push_back(raw[i] + t[i % 3].get<double>());
            tolerance = 0.002;
        }
        ASSERT_EQ(points.size(), size_t(3 * columns * rows)) << ending;
        for (size_t i = 0; i < points.size() / 3; ++i) {
            const double east = points[3 * i], height = points[3 * i + 1], north = -points[3 * i + 2];
            const double c = (east - west) / cell - 0.5, r = (north - south) / cell - 0.5;
            ASSERT_NEAR(c, std::round(c), tolerance / cell) << ending << " point " << i;
            ASSERT_NEAR(r, std::round(r), tolerance / cell) << ending << " point " << i;
            ASSERT_NEAR(height, 100 + 3 * std::round(c) + 7 * (rows - 1 - std::round(r)), tolerance) << ending;
        }
    }
    // What cannot be placed is refused before the import, with what to do.
    CommandResult stl = runTerravane({"object", asc, "-o", tempPath("onmap.stl"), "--place", "map"});
    EXPECT_EQ(stl.exitStatus, 1);
    EXPECT_NE(stl.err.find("STL holds single precision only"), std::string::npos) << stl.err;
    std::vector<int16_t> heights(1201 * 1201, 700);
    const std::string tile = writeHgt("S16E166.hgt", heights);
    CommandResult geographic = runTerravane({"object", tile, "-o", tempPath("onmap-tile.obj"), "--place", "map"});
    EXPECT_EQ(geographic.exitStatus, 1);
    EXPECT_NE(geographic.err.find("EPSG:4326 is geographic"), std::string::npos) << geographic.err;
    EXPECT_NE(geographic.err.find("gdalwarp -t_srs EPSG:32758 "), std::string::npos) << "UTM 58S: " << geographic.err;
    const std::string grey = writeTempFile("onmap-grey.pgm", "P2\n3 2\n4\n0 1 2\n3 4 0\n");
    CommandResult unplaced = runTerravane({"object", grey, "-o", tempPath("onmap-grey.obj"), "--place", "map"});
    EXPECT_EQ(unplaced.exitStatus, 1);
    EXPECT_NE(unplaced.err.find("does not say where it lies"), std::string::npos) << unplaced.err;
}

// An output named like its input, beside it, leaves the input's .prj as it
// was: it holds the system already.
TEST(CliGeoreference, TheInputsOwnPrjIsNeverWrittenOver) {
    const std::string asc = writeUtmGrid("own-prj", 4, 3, 500000, 4000000, 30);
    const std::string prj = tempPath("own-prj.prj");
    ASSERT_EQ(readWholeFile(prj), UTM33);
    CommandResult object = runTerravane({"object", asc, "-o", tempPath("own-prj.obj"), "--json"});
    ASSERT_EQ(object.exitStatus, 0) << object.err;
    EXPECT_EQ(summaryOf(object)["prj"], prj);
    CommandResult image = runTerravane({"image", asc, "-o", tempPath("own-prj.png")});
    ASSERT_EQ(image.exitStatus, 0) << image.err;
    EXPECT_EQ(readWholeFile(prj), UTM33) << "not a byte changed";
    EXPECT_TRUE(fileExists(tempPath("own-prj.pgw")));
}

// A map without a place (a grey map) says so, and gets no .prj.
TEST(CliGeoreference, AMapWithoutAPlaceSaysSo) {
    const std::string grey = writeTempFile("unplaced.pgm", "P2\n3 2\n4\n0 1 2\n3 4 0\n");
    CommandResult run = runTerravane({"object", grey, "-o", tempPath("unplaced.obj"), "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const nlohmann::json summary = summaryOf(run);
    EXPECT_TRUE(summary["georeference"].is_null());
    EXPECT_TRUE(summary["georeferenceNote"].is_string());
    EXPECT_TRUE(summary["prj"].is_null());
    EXPECT_FALSE(fileExists(tempPath("unplaced.prj")));
    EXPECT_EQ(readWholeFile(tempPath("unplaced.obj")).find("# origin"), std::string::npos);
}

// Precision: a centred mesh's float32 vertices of a 65 km map are within
// 2 mm of their samples' centres once the recorded origin is added, along
// both axes (float32 holds 2 mm steps up to 32.8 km from the origin; the
// same vertices with UTM coordinates in them would step by 0.5 m).
TEST(CliGeoreference, SixtyFiveKilometresRoundTripWithinTwoMillimetres) {
    const std::vector<std::string> full = {"--mesh-type", "grid-point", "--density", "100"};
    struct Case {
        const char* name;
        int columns, rows;
        double cell;
    } cases[] = {
        {"WestEast", 6501, 2, 10.0},
        {"SouthNorth", 2, 6501, 10.0},
        {"ThirtyMetreCells", 2167, 2, 30.0},
    };
    for (const Case& c : cases) {
        const double west = 499000.0, south = 5400000.0;
        const std::string base = std::string("precision-") + c.name;
        const std::string asc = writeUtmGrid(base, c.columns, c.rows, west, south, c.cell);
        for (const char* ending : {".obj", ".gltf"}) {
            const std::string out = tempPath(base + ending);
            std::vector<std::string> args = {"object", asc, "-o", out};
            args.insert(args.end(), full.begin(), full.end());
            CommandResult run = runTerravane(args);
            ASSERT_EQ(run.exitStatus, 0) << c.name << ": " << run.err;
            std::vector<float> points;
            Placement p;
            if (std::string(ending) == ".gltf") {
                nlohmann::json georeference;
                p = placementOfGltf(out, &points, &georeference);
            } else {
                p = placementOfObj(out);
                points = readObj(out).points;
            }
            expectOnTheMap(std::string(c.name) + ending, p, points, west, south, c.cell, c.columns, c.rows, 0.002);
        }
    }
}

}  // namespace
