// Files the module does not read but users hold: named by their first bytes
// (or an ENVI header beside them) with the GDAL command that converts them,
// whatever their ending; files that read keep reading, whatever their first
// bytes; other refusals keep their reasons.
#include <gtest/gtest.h>

#include <string>

#include "elevation/readers.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

std::string reasonOf(const LoadedMap& map) {
    const char* reason = elevationFailureReason(&map.grid);
    return reason ? reason : "";
}

// A grey PNG's signature and IHDR (1 x 1, 16 bits, colour type 0), then the
// colour types of an RGB and a palette picture.
std::string pngHead(unsigned char colourType) {
    std::string bytes("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x10", 25);
    bytes += static_cast<char>(colourType);
    return bytes + std::string("\x00\x00\x00", 3);
}

TEST(ForeignFiles, NamedWithTheirConversion) {
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        std::string hdr;      // an ENVI header beside it, "" for none
        const char* what;
        const char* command;
    } cases[] = {
        // Refused before as a PDS image without PDS_VERSION_ID.
        {"ErdasImagine", "dem.img", std::string("EHFA_HEADER_TAG\0\0\0\0\0\0\0\0", 23), "",
         "an ERDAS Imagine file (EHFA_HEADER_TAG)", "gdal_translate -of GTiff dem.img dem.tif"},
        // Refused before for NBITS 0.
        {"EnviBil", "scene.bil", std::string(64, '\x01'), "ENVI\ndescription = {x}\nsamples = 4\n",
         "an ENVI raster", "gdal_translate -of GTiff scene.bil scene.tif"},
        {"NetCdfClassic", "heights.nc", std::string("CDF\x01\x00\x00\x00\x00", 8), "", "a NetCDF file",
         "gdal_translate -of GTiff NETCDF:heights.nc:VARIABLE heights.tif"},
        {"NetCdf64BitOffset", "offsets.nc", std::string("CDF\x02\x00\x00\x00\x00", 8), "", "a NetCDF file",
         "NETCDF:offsets.nc:VARIABLE"},
        {"Hdf5", "heights.h5", std::string("\x89HDF\r\n\x1a\n\x00\x00", 10), "", "an HDF5 or NetCDF-4 file",
         "gdal_translate -of GTiff HDF5:heights.h5://DATASET heights.tif"},
        // A grey PNG is read under .png (png_format_test); under another name it is pointed there.
        {"GreyPngNamedOtherwise", "height.bin", pngHead(0), "", "a grey PNG picture whose name does not end in .png",
         "gdal_translate -of GTiff height.bin height.tif"},
        {"RgbPng", "photo.png", pngHead(2), "", "a colour PNG picture", "gdal_translate -of GTiff -b 1 photo.png photo.tif"},
        {"PalettePng", "map.png", pngHead(3), "", "a colour PNG picture", "-b 1 map.png map.tif"},
        {"Jpeg", "photo.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11), "", "a JPEG picture",
         "gdal_translate -of GTiff -b 1 photo.jpg photo.tif"},
        {"XyzText", "points.xyz", "500000.5 4100000 812.25\n500001.5 4100000 813\n", "", "XYZ point text",
         "gdal_translate -of GTiff points.xyz points.tif"},
        {"XyzWithColumnNames", "points.csv", "X,Y,Z\n500000.5,4100000,812.25\n", "", "XYZ point text", "points.csv"},
        // A .txt is read only as an ASCII grid: an XYZ file was refused as none.
        {"XyzAsTxt", "points.txt", "1 2 3\n4 5 6\n", "", "XYZ point text", "points.txt points.tif"},
        // An ASCII grid's ending on XYZ text, as some exports name it.
        {"XyzAsAsc", "points.asc", "10.5\t20\t3\n", "", "XYZ point text", "points.asc points.tif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.file;
        if (!c.hdr.empty()) writeTempFile(file.substr(0, file.size() - 4) + ".hdr", c.hdr);
        LoadedMap map;
        map.load(writeTempFile(file, c.bytes));
        EXPECT_EQ(map.header, 0);
        const std::string reason = reasonOf(map);
        EXPECT_EQ(reason.rfind(file + ": ", 0), 0u) << reason;
        EXPECT_NE(reason.find(c.what), std::string::npos) << reason;
        EXPECT_NE(reason.find(std::string("which this module does not read; convert it with ")), std::string::npos)
            << reason;
        EXPECT_NE(reason.find(c.command), std::string::npos) << reason;
    }
}

// Raw formats may start with any bytes: a tile whose first heights spell a
// JPEG's signature (-40 m, then -1 m) reads as the tile it is, and a refusal
// of a file that is no foreign format keeps its own reason.
TEST(ForeignFiles, ReadableFilesAndOtherRefusalsUnchanged) {
    LoadedMap tile;
    tile.load(writeTempFile("N10E010.hgt", std::string("\xFF\xD8\xFF\xFF\x00\x05\x00\x07", 8)));
    EXPECT_EQ(tile.header + tile.samples, 2) << reasonOf(tile);

    LoadedMap unknown;
    unknown.load(writeTempFile("notes.doc", "minutes of the meeting\n"));
    EXPECT_NE(reasonOf(unknown).find("not an elevation map this module reads (the name must end in"),
              std::string::npos)
        << reasonOf(unknown);

    LoadedMap pds;
    pds.load(writeTempFile("label.img", "NOT_A_LABEL = 1\nEND\n"));
    EXPECT_EQ(pds.header, 0);
    EXPECT_EQ(reasonOf(pds).find("convert it with"), std::string::npos) << reasonOf(pds);
    EXPECT_NE(reasonOf(pds).find("label.img: "), std::string::npos) << reasonOf(pds);
}

}  // namespace
