// Writes the seeds of the GeoTIFF fuzz target: tiny GeoTIFFs from the tests'
// writer, one for each layout, codec, sample type and kind of georeference
// the reader knows, each behind the target's choice byte and mesh knobs.
//   make_geotiff_seeds FOLDER      (the repository's is fuzz/corpus/geotiff)
#include <cstdio>
#include <string>
#include <vector>

#include "geotiff_files.h"

namespace {

// Builds a list of small image plans and turns each into one seed file. seeds() starts each plan
// from base(), a 6 x 5 image, and lets a lambda change just the fields that make the case special;
// the rest keep what base() or GeoTiffPlan gave them. main() has writeGeoTiff() produce each
// image, reads it back as bytes, puts the seven knob bytes in front and writes the result under
// the seed's name. The first failure ends the run with exit code 1, and seeds written before it
// stay in the folder.
struct Seed {
    const char* name;
    GeoTiffPlan plan;
};

GeoTiffPlan base(uint16_t bits, uint16_t format) {
    GeoTiffPlan plan;
    plan.width = 6;
    plan.height = 5;
    plan.bits = bits;
    plan.sampleFormat = format;
    plan.values = countingValues(6, 5, 100);
    return plan;
}

std::vector<Seed> seeds() {
    std::vector<Seed> list;
    // The plan arrives by value, so change edits a private copy and has to run before push_back
    // stores it. The name is kept as a bare pointer, which stays valid because each call below
    // passes a string literal.
    auto add = [&](const char* name, GeoTiffPlan plan, auto change) {
        change(plan);
        list.push_back({name, plan});
    };
    const double deg = 1.0 / 1200.0;
    add("int16_deflate_tiles_geographic", base(16, SAMPLEFORMAT_INT), [&](GeoTiffPlan& s) {
        s.compression = COMPRESSION_ADOBE_DEFLATE;
        s.predictor = PREDICTOR_HORIZONTAL;
        // TIFF tile sides are multiples of 16, so the 6 x 5 image sits in one tile of 256 cells,
        // 30 of them image and the rest padding.
        s.tileSide = 16;
        // The sample and the nodata text have to name the same number, or nothing in the image
        // would count as missing.
        s.values[7] = -32768;
        s.nodata = "-32768";
        s.pixelScale = {deg, deg, 0};
        s.tiepoint = {0, 0, 0, -160, 23, 0};
        s.keys = geographicKeys();
    });
    add("float32_lzw_fp_strips_nodata", base(32, SAMPLEFORMAT_IEEEFP), [&](GeoTiffPlan& s) {
        s.compression = COMPRESSION_LZW;
        s.predictor = PREDICTOR_FLOATINGPOINT;
        // Five rows in strips of two give strips of 2, 2 and 1 rows, so the last one is short.
        s.rowsPerStrip = 2;
        s.values[3] = -9999;
        s.nodata = "-9999";
        s.pixelScale = {deg, deg, 0};
        s.tiepoint = {0, 0, 0, 7, 45, 0};
        s.keys = {{1024, 0, 2}, {1025, 0, 2}};
    });
    add("int16_packbits_big_endian", base(16, SAMPLEFORMAT_INT), [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_PACKBITS;
        s.bigEndian = true;
    });
    add("uint8_bigtiff_deflate_projected", base(8, SAMPLEFORMAT_UINT), [](GeoTiffPlan& s) {
        s.bigTiff = true;
        s.compression = COMPRESSION_ADOBE_DEFLATE;
        s.pixelScale = {90, 90, 0};
        s.tiepoint = {0, 0, 0, 288776, 9120760, 0};
        s.keys = projectedKeys(9001);
    });
    add("float64_ftus_vertical_feet", base(64, SAMPLEFORMAT_IEEEFP), [](GeoTiffPlan& s) {
        s.compression = COMPRESSION_ADOBE_DEFLATE;
        s.predictor = PREDICTOR_FLOATINGPOINT;
        s.pixelScale = {10, 10, 0};
        s.tiepoint = {0, 0, 0, 361015, 71443, 0};
        s.keys = projectedKeys(9003);
        s.keys.push_back({4099, 0, 9002});
    });
    add("int32_user_unit", base(32, SAMPLEFORMAT_INT), [](GeoTiffPlan& s) {
        s.pixelScale = {10, 10, 0};
        s.tiepoint = {0, 0, 0, 0, 0, 0};
        s.keys = projectedKeys(32767);
        // A nonzero middle number names the tag that holds the key's value, and the third number
        // is then an index into it: index 0 picks the 2.5 below.
        s.keys.push_back({3077, 34736, 0});
        s.keyDoubles = {2.5};
    });
    add("uint16_transformation", base(16, SAMPLEFORMAT_UINT), [](GeoTiffPlan& s) {
        // A 4 x 4 matrix, row by row. Column 1, row 1 lands at x = 24 - 10 + 1000 = 1014 and y =
        // 18 + 30 + 2000 = 2048; such a turned grid cannot be told by a scale and a tiepoint.
        s.transformation = {24, -10, 0, 1000, 18, 30, 0, 2000, 0, 0, 0, 0, 0, 0, 0, 1};
        s.keys = projectedKeys(9001);
    });
    add("int8_no_keys", base(8, SAMPLEFORMAT_INT), [&](GeoTiffPlan& s) {
        s.values = countingValues(6, 5, -60);
        s.pixelScale = {deg, deg, 0};
        s.tiepoint = {0, 0, 0, 7, 45, 0};
    });
    add("uint32_planar_two_bands", base(32, SAMPLEFORMAT_UINT), [](GeoTiffPlan& s) {
        s.bands = 2;
        // Each band is stored apart, so the image needs one tile per band instead of one tile with
        // both.
        s.planar = PLANARCONFIG_SEPARATE;
        s.tileSide = 16;
        s.compression = COMPRESSION_LZW;
    });
    add("int16_three_bands_interleaved", base(16, SAMPLEFORMAT_INT), [](GeoTiffPlan& s) {
        s.bands = 3;
        s.rowsPerStrip = 2;
    });
    add("float32_plain_no_georeference", base(32, SAMPLEFORMAT_IEEEFP), [](GeoTiffPlan&) {});
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_geotiff_seeds FOLDER\n");
        return 1;
    }
    // The target's choice byte (.tif) and mesh knobs: smart split, 200 and
    // 50 triangles, an error bound of 3/255.
    const std::string knobs("\x00\x02\xc8\x00\x32\x00\x03", 7);
    for (const Seed& seed : seeds()) {
        const std::string tiff = readWholeFile(writeGeoTiff(std::string(seed.name) + ".tif", seed.plan));
        if (tiff.empty()) {
            std::fprintf(stderr, "make_geotiff_seeds: %s could not be written\n", seed.name);
            return 1;
        }
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        FILE* out = std::fopen(path.c_str(), "wb");
        // The knobs begin with a zero byte, hence the explicit length 7 where they are built;
        // without it the string would end up empty. Two-byte numbers have the low byte first: c8
        // 00 is 200.
        const std::string bytes = knobs + tiff;
        // The order matters: a null file never reaches fwrite, and fclose is checked too because
        // buffered bytes may fail to reach the disk only then.
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "make_geotiff_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
