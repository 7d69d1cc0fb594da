// The command-line host's image side, end to end: `terravane image` runs the
// built module on tiny maps written here and writes PNG, TIFF, PFM and PGM
// files, which are read back (PNG and TIFF with libpng and libtiff) and
// compared pixel for pixel, in the right row order, for a format whose rows
// are stored flipped (grey map) and one whose rows are not (Terragen). Also
// the exit statuses, the checks on the lines a module sends, and --fill.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#ifdef TERRAVANE_TIFF_NAMES
#include TERRAVANE_TIFF_NAMES
#endif
#include <tiffio.h>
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
#include "map_files.h"
#include "test_support.h"

namespace {

// 3 x 2 grey map, maximum 4: file rows (0 1 2) and (3 4 0). Normalised, top
// row first: 0, .25, .5, .75, 1, 0 (exact in binary, so every conversion below
// is exact too).
std::string smallGreyMap() { return writeTempFile("small.pgm", "P2\n3 2\n4\n0 1 2\n3 4 0\n"); }

// An image read back: width x height pixels of `channels` values, top row
// first, channels interleaved.
struct Picture {
    uint32_t width = 0, height = 0, channels = 0;
    std::vector<double> values;
};

// libpng reports errors by a long jump back here; the file is opened and
// closed by the caller, outside the jump's reach.
Picture readPngFrom(FILE* file) {
    Picture picture;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        ADD_FAILURE() << "libpng could not read the file";
        return Picture();
    }
    png_init_io(png, file);
    png_read_info(png, info);
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    picture.channels = png_get_channels(png, info);
    int depth = png_get_bit_depth(png, info);
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    for (uint32_t y = 0; y < picture.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (uint32_t i = 0; i < picture.width * picture.channels; ++i)
            picture.values.push_back(depth == 16 ? row[2 * i] << 8 | row[2 * i + 1] : row[i]);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return picture;
}

Picture readPng(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Picture();
    Picture picture = readPngFrom(file);
    std::fclose(file);
    return picture;
}

Picture readTiff(const std::string& path) {
    Picture picture;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return picture;
    uint16_t channels = 0, bits = 0, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &picture.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &picture.height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    picture.channels = channels;
    EXPECT_TRUE((bits == 32 && format == SAMPLEFORMAT_IEEEFP) || (bits == 8 && format == SAMPLEFORMAT_UINT))
        << bits << " bits, format " << format;
    std::vector<uint8_t> row(TIFFScanlineSize(tiff));
    for (uint32_t y = 0; y < picture.height; ++y) {
        EXPECT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1);
        for (uint32_t i = 0; i < picture.width * picture.channels; ++i) {
            float value;
            if (bits == 32) std::memcpy(&value, &row[4 * i], 4);
            picture.values.push_back(bits == 32 ? value : row[i]);
        }
    }
    TIFFClose(tiff);
    return picture;
}

// Portable float map: header, then little-endian floats (negative scale),
// bottom row first.
Picture readPfm(const std::string& path) {
    Picture picture;
    std::string bytes = readWholeFile(path);
    char kind[3] = {};
    unsigned width = 0, height = 0;
    double scale = 0;
    int headerLength = 0;
    if (std::sscanf(bytes.c_str(), "%2s %u %u %lf%n", kind, &width, &height, &scale, &headerLength) != 4) return picture;
    EXPECT_LT(scale, 0) << "little-endian";
    picture.width = width;
    picture.height = height;
    picture.channels = std::string(kind) == "PF" ? 3 : 1;
    size_t rowFloats = size_t(width) * picture.channels;
    size_t start = size_t(headerLength) + 1;
    if (bytes.size() != start + 4 * rowFloats * height) {
        ADD_FAILURE() << "PFM of " << bytes.size() << " bytes";
        return Picture();
    }
    for (uint32_t y = 0; y < height; ++y) {
        size_t row = start + 4 * rowFloats * (height - 1 - y);
        for (size_t i = 0; i < rowFloats; ++i) {
            uint32_t bits = 0;
            for (int b = 3; b >= 0; --b) bits = bits << 8 | uint8_t(bytes[row + 4 * i + b]);
            float value;
            std::memcpy(&value, &bits, 4);
            picture.values.push_back(value);
        }
    }
    return picture;
}

Picture readBinaryGreyMap(const std::string& path) {
    Picture picture;
    std::string bytes = readWholeFile(path);
    unsigned width = 0, height = 0, maximum = 0;
    int headerLength = 0;
    if (std::sscanf(bytes.c_str(), "P5 %u %u %u%n", &width, &height, &maximum, &headerLength) != 3) return picture;
    picture.width = width;
    picture.height = height;
    picture.channels = 1;
    size_t wide = maximum > 255 ? 2 : 1;
    size_t start = size_t(headerLength) + 1;
    if (bytes.size() != start + wide * width * height) {
        ADD_FAILURE() << "PGM of " << bytes.size() << " bytes";
        return Picture();
    }
    for (size_t i = 0; i < size_t(width) * height; ++i)
        picture.values.push_back(wide == 2 ? uint8_t(bytes[start + 2 * i]) << 8 | uint8_t(bytes[start + 2 * i + 1])
                                           : uint8_t(bytes[start + i]));
    return picture;
}

Picture readPicture(const std::string& path) {
    std::string ending = path.substr(path.rfind('.'));
    if (ending == ".png") return readPng(path);
    if (ending == ".tif" || ending == ".tiff") return readTiff(path);
    if (ending == ".pfm") return readPfm(path);
    return readBinaryGreyMap(path);
}

const std::vector<double> LEVELS_8BIT = {0, 63, 127, 191, 255, 0};
const std::vector<double> LEVELS_16BIT = {0, 16384, 32768, 49151, 65535, 0};
const std::vector<double> FLOATS = {0, 0.25, 0.5, 0.75, 1, 0};
const std::vector<double> LEVELS_8BIT_AS_FLOAT = {0, 63 / 255.0f, 127 / 255.0f, 191 / 255.0f, 1, 0};

struct FormatCase {
    const char* name;
    const char* importAs;
    const char* ending;
    int pixelType;                // what the module begins the image with
    uint32_t channels;            // in the file
    std::vector<double> grey;     // each pixel's colour channels, top row first
    bool alpha;                   // a fourth channel of 255
};

class CliImageFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(CliImageFormats, ReadsBackPixelForPixelTopRowFirst) {
    const FormatCase& c = GetParam();
    std::string out = tempPath(std::string(c.name) + c.ending);
    CommandResult run = runTerravane({"image", smallGreyMap(), "--as", c.importAs, "-o", out, "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    nlohmann::json summary = summaryOf(run);
    EXPECT_EQ(summary["result"], 0);
    EXPECT_EQ(summary["output"], out);
    EXPECT_EQ(summary["pixelType"], c.pixelType);
    EXPECT_EQ(summary["width"], 3);
    EXPECT_EQ(summary["height"], 2);
    EXPECT_EQ(summary["lines"], 2);
    Picture picture = readPicture(out);
    ASSERT_EQ(picture.width, 3u);
    ASSERT_EQ(picture.height, 2u);
    ASSERT_EQ(picture.channels, c.channels);
    std::vector<double> expected;
    for (double level : c.grey) {
        for (uint32_t k = 0; k < c.channels - (c.alpha ? 1 : 0); ++k) expected.push_back(level);
        if (c.alpha) expected.push_back(255);
    }
    EXPECT_EQ(picture.values, expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPixelTypeAndFormat, CliImageFormats,
    testing::ValuesIn(std::vector<FormatCase>{
        {"Grey8Png", "grey-8bit", ".png", 1, 1, LEVELS_8BIT, false},
        {"Grey8Tiff", "grey-8bit", ".tif", 1, 1, LEVELS_8BIT, false},
        {"Grey8Pgm", "grey-8bit", ".pgm", 1, 1, LEVELS_8BIT, false},
        {"Grey8Pfm", "grey-8bit", ".pfm", 1, 1, LEVELS_8BIT_AS_FLOAT, false},
        {"GreyFloatTiff", "grey-float", ".tiff", 3, 1, FLOATS, false},
        {"GreyFloatPng", "grey-float", ".png", 3, 1, LEVELS_16BIT, false},
        {"GreyFloatPfm", "grey-float", ".pfm", 3, 1, FLOATS, false},
        {"GreyFloatPgm", "grey-float", ".pgm", 3, 1, LEVELS_16BIT, false},
        {"RgbFloatTiff", "rgb-float", ".tif", 4, 3, FLOATS, false},
        {"RgbFloatPng", "rgb-float", ".png", 4, 3, LEVELS_16BIT, false},
        {"RgbFloatPfm", "rgb-float", ".pfm", 4, 3, FLOATS, false},
        {"Rgb8Png", "rgb-8bit", ".png", 5, 4, LEVELS_8BIT, true},
        {"Rgb8Tiff", "rgb-8bit", ".tif", 5, 4, LEVELS_8BIT, true},
        {"Rgb8Pfm", "rgb-8bit", ".pfm", 5, 3, LEVELS_8BIT_AS_FLOAT, false},
    }),
    [](const testing::TestParamInfo<FormatCase>& row) { return std::string(row.param.name); });

// Terragen rows are stored as they come, so line 0 (the top of the image) is
// the file's last row; a grey map's rows are stored flipped, so its top row
// stays on top (the reading above).
TEST(CliImage, UnflippedFormatPutsTheFilesLastRowOnTop) {
    // Height scale 16384: each value / 4, so heights 0 1 2 / 3 4 0.
    std::string map = writeTerragen("rows.ter", 3, 2, 16384, {0, 4, 8, 12, 16, 0});
    std::string out = tempPath("rows.png");
    CommandResult run = runTerravane({"image", map, "--as", "grey-8bit", "-o", out});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Terragen without SCAL has no real-world elevation: levels in the file's units.
    EXPECT_EQ(run.out, out + ": 3 x 2, grey 8-bit, 2 lines; levels 0..255 stand for 0..4 (file units)\n");
    Picture picture = readPng(out);
    EXPECT_EQ(picture.values, (std::vector<double>{191, 255, 0, 0, 63, 127}));
}

TEST(CliImage, DefaultOutputFollowsThePixelType) {
    std::string map = smallGreyMap();
    std::string folder = tempPath("image-default");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    CommandResult floats = runTerravane({"image", map});
    CommandResult bytes = runTerravane({"image", map, "--as", "rgb-8bit"});
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(floats.exitStatus, 0) << floats.err;
    EXPECT_EQ(bytes.exitStatus, 0) << bytes.err;
    EXPECT_EQ(readTiff(folder + "/small.tif").values, FLOATS);
    EXPECT_EQ(readPng(folder + "/small.png").channels, 4u);
}

TEST(CliImage, FailuresGiveTheirStatusAndWriteNothing) {
    std::string map = smallGreyMap();
    std::string unknown = writeTempFile("small.txt", "P2\n3 2\n4\n0 1 2\n3 4 0\n");
    std::string full = tempPath("full.tif");
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string output;
        int status;
        std::string reason;
    } cases[] = {
        {"Cancelled", {"--cancel"}, tempPath("cancelled.tif"), 4, "cancelled (result 3)"},
        {"UnknownEnding", {}, tempPath("unknown.tif"), 2, "not recognised"},
        // The image import looks for no file before reading its header.
        {"MissingFile", {}, tempPath("missing.tif"), 2, "not recognised as an elevation map (result 1): the input does not exist"},
        {"ColourInGreyMap", {"--as", "rgb-float"}, tempPath("colour.pgm"), 1, "cannot hold colour pixels"},
        {"UnknownOutputEnding", {}, tempPath("out.jpg"), 1, "use .tif, .tiff, .png, .pfm or .pgm"},
        {"DeviceFull", {}, full, 1, "cannot be written"},
    };
    for (const Case& c : cases) {
        std::string input = c.name == std::string("UnknownEnding") ? unknown
                            : c.name == std::string("MissingFile") ? tempPath("missing.pgm")
                                                                    : map;
        std::vector<std::string> args = {"image", input, "-o", c.output};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CommandResult run = runTerravane(args);
        EXPECT_EQ(run.exitStatus, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(input + ": "), std::string::npos) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        if (c.output != full) {
            EXPECT_FALSE(fileExists(c.output)) << c.name;
        }
    }
}

TEST(CliImage, LinesOutsideTheImageAreRefused) {
    setenv("TERRAVANE_FAULT", "bad-line", 1);
    std::string out = tempPath("bad-line.png");
    CommandResult run = runTerravane({"image", smallGreyMap(), "--module",
                                      std::string(TERRAVANE_BIN_DIR) + "/terravane_faulty_module.p", "-o", out, "--json"});
    unsetenv("TERRAVANE_FAULT");
    EXPECT_EQ(run.exitStatus, 5) << run.err;
    EXPECT_NE(run.err.find("line 2 of an image of 2 lines (and 1 more)"), std::string::npos) << run.err;
    nlohmann::json summary = summaryOf(run);
    EXPECT_EQ(summary["faults"], nlohmann::json({"line 2 of an image of 2 lines", "line -1 of an image of 2 lines"}));
    EXPECT_EQ(summary["result"], 99) << "the protocol's done answers failure";
    EXPECT_EQ(summary["lines"], 2);
    EXPECT_TRUE(summary["output"].is_null());
    EXPECT_FALSE(fileExists(out));
}

// --terraces on an image: a grey map has a step; the JSON says which.
TEST(CliImage, TerracesAnswerTheTerracesPopup) {
    for (const char* terraces : {"keep", "smooth"}) {
        CommandResult run = runTerravane({"image", smallGreyMap(), "-o", tempPath("stairs.pfm"), "--terraces", terraces, "--json"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(summaryOf(run)["terraces"], std::string(terraces) == "smooth" ? 1 : 0);
    }
}

}  // namespace

// --fill on an image: a raw float map (0..1) with a 2 x 2 hole (NaN) gets the popup,
// and the answer is read back into the JSON and the summary; the smooth fill
// changes only the hole's pixels. A map without missing samples warns.
TEST(CliImage, FillAnswersTheHoleFillPopup) {
    std::vector<float> values(36);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float((i % 6) * (i % 6) + 3 * (i / 6)) / 40.0f;
    for (size_t i : {14, 15, 20, 21}) values[i] = std::nanf("");
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(&bytes[0], values.data(), bytes.size());  // little-endian, as the tests run
    const std::string map = writeTempFile("hole.r32", bytes);
    std::vector<Picture> pictures;
    for (const char* fill : {"rim-mean", "smooth"}) {
        const std::string out = tempPath(std::string("hole-") + fill + ".pfm");
        CommandResult run = runTerravane({"image", map, "-o", out, "--fill", fill, "--json"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(summaryOf(run)["fill"], std::string(fill) == "smooth" ? 1 : 0);
        run = runTerravane({"image", map, "-o", out, "--fill", fill});
        EXPECT_NE(run.out.find(std::string("; holes filled: ") + fill), std::string::npos) << run.out;
        pictures.push_back(readPicture(out));
    }
    ASSERT_EQ(pictures[0].values.size(), 36u);
    ASSERT_EQ(pictures[1].values.size(), 36u);
    size_t differing = 0;
    for (size_t i = 0; i < 36; ++i) differing += pictures[0].values[i] != pictures[1].values[i];
    EXPECT_GE(differing, 3u);
    EXPECT_LE(differing, 4u);

    CommandResult run = runTerravane({"image", smallGreyMap(), "-o", tempPath("no-hole.pfm"), "--fill", "smooth", "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("warning: --fill ignored"), std::string::npos) << run.err;
    EXPECT_TRUE(summaryOf(run)["fill"].is_null());

    // Holes are left open in objects only: an image's popup has no such
    // item, and the image keeps the rim means.
    const std::string open = tempPath("hole-open.pfm");
    run = runTerravane({"image", map, "-o", open, "--fill", "open", "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("warning: --fill ignored: \"Fill holes\" offers no such item"), std::string::npos) << run.err;
    EXPECT_EQ(summaryOf(run)["fill"], 0);
    EXPECT_EQ(readPicture(open).values, pictures[0].values);
}
