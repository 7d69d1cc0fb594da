// Files users hold that the module does not read, named by their first bytes
// with the GDAL command that turns them into a GeoTIFF, which it does read:
// ERDAS Imagine (.img, EHFA_HEADER_TAG), ENVI rasters (a .hdr whose first
// line is ENVI), NetCDF and HDF5, XYZ point text, PNG and JPEG pictures.
//
// Looked at only where the reading has refused the file already (an ending
// the module does not read, or a header its reader refused), so that a file
// that reads today still reads: a raw tile may start with any bytes, a JPEG's
// three among them. Only the first bytes of the file and the first line of an
// ENVI header are read. Knowingly left out: every other format (the refusal
// then stays as the reader put it), and any look inside a container (which
// variable of a NetCDF file holds the heights is for the user to say).
#include <cstdio>
#include <cstring>

#include "readers.h"

namespace {

constexpr size_t HEAD_BYTES = 64;  // enough for every signature below

// What a picture's layout is, as its refusal names it.
enum PictureKind { PICTURE_GREY, PICTURE_COLOUR };

struct FileHead {
    unsigned char bytes[HEAD_BYTES];
    size_t length;
};

int startsWith(const FileHead* head, const char* signature, size_t length) {
    return head->length >= length && std::memcmp(head->bytes, signature, length) == 0;
}

// PNG: the signature, then IHDR with the bit depth at byte 24 and the colour
// type at 25 (0 grey, 4 grey with alpha; 2, 3 and 6 colour).
int isPng(const FileHead* head) { return startsWith(head, "\x89PNG\r\n\x1a\n", 8); }

PictureKind pngKind(const FileHead* head) {
    if (head->length < 26) return PICTURE_COLOUR;
    const unsigned colourType = head->bytes[25];
    return colourType == 0 || colourType == 4 ? PICTURE_GREY : PICTURE_COLOUR;
}

int isGreyPng(const FileHead* head) { return isPng(head) && pngKind(head) == PICTURE_GREY; }
int isColourPng(const FileHead* head) { return isPng(head) && pngKind(head) == PICTURE_COLOUR; }
int isJpeg(const FileHead* head) { return startsWith(head, "\xFF\xD8\xFF", 3); }
int isErdasImagine(const FileHead* head) { return startsWith(head, "EHFA_HEADER_TAG", 15); }
// Classic, 64-bit offset and 64-bit data NetCDF; NetCDF-4 files are HDF5.
int isNetCdf(const FileHead* head) {
    return startsWith(head, "CDF", 3) && head->length >= 4 &&
           (head->bytes[3] == 1 || head->bytes[3] == 2 || head->bytes[3] == 5);
}
int isHdf5(const FileHead* head) { return startsWith(head, "\x89HDF\r\n\x1a\n", 8); }

int isNumberStart(unsigned char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.'; }

// The numbers of one line of text, separated by blanks, tabs, commas or
// semicolons; -1 when the line holds anything else.
int numbersOnLine(const unsigned char* p, const unsigned char* end) {
    int count = 0;
    while (p < end && *p != '\n' && *p != '\r') {
        if (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') {
            ++p;
            continue;
        }
        if (!isNumberStart(*p)) return -1;
        while (p < end && (isNumberStart(*p) || *p == 'e' || *p == 'E')) ++p;
        ++count;
    }
    return count;
}

// XYZ point text (gdal_translate -of XYZ, LiDAR exports): a first line, or
// a second after a line of column names, of exactly three numbers.
int isXyzText(const FileHead* head) {
    const unsigned char* p = head->bytes;
    const unsigned char* end = head->bytes + head->length;
    for (int line = 0; line < 2 && p < end; ++line) {
        const int numbers = numbersOnLine(p, end);
        const unsigned char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
        // A line cut by the end of the head is whole only when the file ends there.
        if (numbers == 3 && (lineEnd < end || head->length < HEAD_BYTES)) return 1;
        if (numbers >= 0) return 0;
        p = lineEnd + 1;
    }
    return 0;
}

// A foreign format: what it is and how GDAL converts it. IN in the command
// stands for the file's base name, OUT for that name with ".tif" in place of
// its ending.
struct ForeignFormat {
    int (*matches)(const FileHead* head);
    const char* what;
    const char* command;
    const char* readAs;  // the ending the module reads such files under, where its reader's reason stands; or nullptr
};

const char PLAIN_CONVERSION[] = "gdal_translate -of GTiff IN OUT";
const char FIRST_BAND_CONVERSION[] = "gdal_translate -of GTiff -b 1 IN OUT";

const ForeignFormat FOREIGN_FORMATS[] = {
    {isErdasImagine, "an ERDAS Imagine file (EHFA_HEADER_TAG)", PLAIN_CONVERSION, nullptr},
    {isNetCdf, "a NetCDF file", "gdal_translate -of GTiff NETCDF:IN:VARIABLE OUT (gdalinfo lists the variables)",
     nullptr},
    {isHdf5, "an HDF5 or NetCDF-4 file", "gdal_translate -of GTiff HDF5:IN://DATASET OUT (gdalinfo lists them)",
     nullptr},
    // A grey PNG is read under its own ending; under another it is named.
    {isGreyPng, "a grey PNG picture whose name does not end in .png", PLAIN_CONVERSION, ".png"},
    {isColourPng, "a colour PNG picture, whose colours are no heights", FIRST_BAND_CONVERSION, nullptr},
    {isJpeg, "a JPEG picture, whose colours are no heights", FIRST_BAND_CONVERSION, nullptr},
    {isXyzText, "XYZ point text", "gdal_translate -of GTiff IN OUT (its points on a grid, row by row)", nullptr},
};

// Up to HEAD_BYTES of the file; 0 when it cannot be opened. Plain reads
// into the caller's record: a file refused already costs no allocation more.
int readFileHead(const char* path, FileHead* head) {
    FILE* file = openFileForReading(path);
    if (!file) return 0;
    head->length = std::fread(head->bytes, 1, HEAD_BYTES, file);
    std::fclose(file);
    return 1;
}

// ENVI rasters keep their header in NAME.hdr, whose first line is "ENVI";
// the data file has any ending (.img, .bil, .dat). A path too long for the
// name's buffer is not looked beside.
int hasEnviHeader(const char* path) {
    char name[1024];
    const size_t length = std::strlen(path);
    if (length < 4 || length >= sizeof name) return 0;
    std::memcpy(name, path, length - 4);
    std::memcpy(name + length - 4, ".hdr", 5);
    FILE* file = openFileForReading(name);
    if (!file) return 0;
    char line[8] = "";
    const int read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    return read && std::strncmp(line, "ENVI", 4) == 0 &&
           (line[4] == '\0' || line[4] == ' ' || line[4] == '\r' || line[4] == '\n');
}

// The output name of the command: the base name with ".tif" in place of its
// ending (or added, when it has none).
void tiffNameFor(const char* name, char* out, size_t cap) {
    std::snprintf(out, cap, "%s", name);
    char* dot = std::strrchr(out, '.');
    if (dot && dot != out) *dot = '\0';
    const size_t length = std::strlen(out);
    std::snprintf(out + length, cap - length, ".tif");
}

// The command with IN and OUT written out, cut to the buffer.
void writeCommand(const char* command, const char* in, const char* out, char* text, size_t cap) {
    size_t length = 0;
    for (const char* p = command; *p && length + 1 < cap;) {
        const char* part = std::strncmp(p, "IN", 2) == 0 ? in : std::strncmp(p, "OUT", 3) == 0 ? out : nullptr;
        if (!part) {
            text[length++] = *p++;
            continue;
        }
        p += part == in ? 2 : 3;
        for (; *part && length + 1 < cap; ++part) text[length++] = *part;
    }
    text[length] = '\0';
}

// Replaces the noted reason with the foreign format's.
int refuseAsForeign(ElevationGrid* grid, const char* path, const char* what, const char* command) {
    const char* name = baseNameOf(path);
    char tiff[96];
    tiffNameFor(name, tiff, sizeof tiff);
    char conversion[FAILURE_REASON_CAP];
    writeCommand(command, name, tiff, conversion, sizeof conversion);
    grid->failureReason[0] = '\0';
    refuseElevationFile(grid, "%s, which this module does not read; convert it with %s", what, conversion);
    return 1;
}

}  // namespace

int nameForeignFile(const char* path, ElevationGrid* grid) {
    FileHead head;
    if (!readFileHead(path, &head)) return 0;
    for (const ForeignFormat& format : FOREIGN_FORMATS) {
        if (!format.matches(&head)) continue;
        if (format.readAs && endsWithLowerCase(path, format.readAs)) return 0;
        return refuseAsForeign(grid, path, format.what, format.command);
    }
    if (hasEnviHeader(path))
        return refuseAsForeign(grid, path, "an ENVI raster (its .hdr starts with ENVI)", PLAIN_CONVERSION);
    return 0;
}
