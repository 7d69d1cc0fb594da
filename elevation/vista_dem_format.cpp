// Vista DEM files (.dem whose first 40 bytes spell "Vista DEM File"): the
// dimensions at bytes 138 and 142, then from byte 2048 one packed row per grid
// row, row 0 first, nothing mirrored.
//
// A packed row is a 16-bit big-endian length L and L bytes of runs: a header
// byte h below 128 copies the next h + 1 bytes, one of 128 or more repeats the
// next byte 257 - h times. Unpacked, the row is a delta stream: a signed 16-bit
// big-endian first value, then one byte per value (0..127 added, 129..255
// subtracting 256 - c, 128 an escape followed by a 16-bit absolute value),
// all in wrapping 16-bit arithmetic. No value is missing.
//
// Limits enforced (a row that breaks one makes the file bad): L of at least
// 1, every run inside its row, at most 65535 unpacked bytes, and enough of them
// for the row's values; a file that ends before its last row is bad too, and
// one too short for its rows even at the densest packing is not recognised. One
// buffer of the largest packed and unpacked row serves every row.
#include <cstring>

#include "readers.h"

namespace {

constexpr int VISTA_SIGNATURE_BYTES = 40;  // the signature's field, space-padded
constexpr uint32_t VISTA_WIDTH_OFFSET = 138;
constexpr uint32_t VISTA_HEIGHT_OFFSET = 142;
constexpr uint32_t VISTA_ROWS_OFFSET = 2048;
constexpr size_t VISTA_ROW_CAP = 65535;  // bytes of a packed or an unpacked row
constexpr unsigned VISTA_ESCAPE = 128;
constexpr uint64_t VISTA_LONGEST_RUN = 129;  // unpacked bytes of one repeat run (header 128)

// Expands the runs of a packed row. 0 when a run reaches past the row or the
// row unpacks to more than VISTA_ROW_CAP bytes.
int unpackVistaRow(const unsigned char* packed, size_t packedLength, unsigned char* out, size_t* outLength) {
    size_t pos = 0, n = 0;
    while (pos < packedLength) {
        unsigned header = packed[pos];
        if (header < 128) {
            size_t count = header + 1;
            if (pos + 1 + count > packedLength || n + count > VISTA_ROW_CAP) return 0;
            std::memcpy(out + n, packed + pos + 1, count);
            pos += count + 1;
            n += count;
        } else {
            size_t count = 257 - header;
            if (pos + 2 > packedLength || n + count > VISTA_ROW_CAP) return 0;
            std::memset(out + n, packed[pos + 1], count);
            pos += 2;
            n += count;
        }
    }
    *outLength = n;
    return 1;
}

// Decodes width values from an unpacked row into a grid row. 0 when the row
// holds too few bytes for them.
int decodeVistaRow(const unsigned char* bytes, size_t length, uint32_t width, SampleStore* store, float* row) {
    if (width == 0) return 1;
    if (length < 2) return 0;
    uint16_t value = decodeU16BE(bytes);
    size_t pos = 2;
    storeSample(store, row, 0, static_cast<float>(static_cast<int16_t>(value)));
    for (uint32_t c = 1; c < width; ++c) {
        if (pos >= length) return 0;
        unsigned code = bytes[pos++];
        if (code == VISTA_ESCAPE) {
            if (pos + 2 > length) return 0;
            value = decodeU16BE(bytes + pos);
            pos += 2;
        } else if (code < VISTA_ESCAPE) {
            value = static_cast<uint16_t>(value + code);
        } else {
            value = static_cast<uint16_t>(value - (256 - code));
        }
        storeSample(store, row, c, static_cast<float>(static_cast<int16_t>(value)));
    }
    return 1;
}

// The fewest bytes a packed row of `width` values can take: its length, then
// repeat runs of two bytes, each giving at most VISTA_LONGEST_RUN of the
// width + 1 unpacked bytes. A file too short for `height` such rows is refused
// before its samples are allocated: four bytes at offset 138 would otherwise
// promise gigabytes.
int vistaRowsFit(const char* path, ElevationGrid* grid) {
    const uint64_t runs = (static_cast<uint64_t>(grid->width) + 1 + VISTA_LONGEST_RUN - 1) / VISTA_LONGEST_RUN;
    const uint64_t needed = grid->height * (2 + 2 * runs);
    const uint64_t length = fileLengthOf(path);
    if (length >= VISTA_ROWS_OFFSET + needed) return 1;
    return refuseElevationFile(grid,
                               "the header says %s x %s samples but the file holds %s bytes (their rows need at "
                               "least %s after byte 2,048)",
                               groupedNumber(grid->width).text, groupedNumber(grid->height).text,
                               groupedNumber(length).text, groupedNumber(needed).text);
}

}  // namespace

// The first 40 bytes, spaces trimmed from the end (never the first
// character; the signature is space-padded, so no other blank is), read up
// to the first NUL, must equal "Vista DEM File".
// Tried before the USGS DEM row for ".dem" (dispatch.cpp's table).
int looksLikeVistaDem(ByteStream* s) {
    char text[VISTA_SIGNATURE_BYTES + 1];
    std::memset(text, 0, sizeof text);
    for (int i = 0; i < VISTA_SIGNATURE_BYTES; ++i) {
        int c = nextByte(s);
        if (c < 0) break;
        text[i] = static_cast<char>(c);
    }
    for (int i = VISTA_SIGNATURE_BYTES - 1; i >= 1 && text[i] == ' '; --i) text[i] = '\0';
    return std::strcmp(text, "Vista DEM File") == 0;
}

int readVistaDemHeader(const char* path, ElevationGrid* grid, ByteStream* s) {
    if (!streamSeek(s, VISTA_WIDTH_OFFSET)) return 0;
    grid->width = readU16BE(s);
    if (!streamSeek(s, VISTA_HEIGHT_OFFSET)) return 0;
    grid->height = readU16BE(s);
    grid->raster->dataOffset = VISTA_ROWS_OFFSET;
    if (s->failed) return refuseElevationFile(grid, "the file ends within its header");
    return vistaRowsFit(path, grid);
}

int readVistaDemSamples(const char*, ElevationGrid* grid, ByteStream* s) {
    unsigned char* packed = allocArray<unsigned char>(2 * VISTA_ROW_CAP);
    if (!packed) return refuseElevationFile(grid, "no memory for its row buffers");
    unsigned char* unpacked = packed + VISTA_ROW_CAP;
    SampleStore store;
    initSampleStore(&store, grid, 0);
    int ok = 1;
    uint32_t i = 0;
    for (; i < grid->height && ok; ++i) {
        size_t packedLength = readU16BE(s);
        size_t unpackedLength = 0;
        if (s->failed) {
            ok = 0;
        } else if (packedLength == 0) {
            ok = streamFail(s, "empty packed row");
        } else if (!readBytes(s, packed, packedLength)) {
            ok = 0;
        } else if (!unpackVistaRow(packed, packedLength, unpacked, &unpackedLength)) {
            ok = streamFail(s, "run outside its row");
        } else if (!decodeVistaRow(unpacked, unpackedLength, grid->width, &store, storedRow(&store, i))) {
            ok = streamFail(s, "row unpacks short");
        }
    }
    storeSampleRange(&store);
    releaseMemory(packed);
    if (!ok) {
        refuseElevationFile(grid, "row %s of %s: %s", groupedNumber(i).text, groupedNumber(grid->height).text,
                            s->message ? s->message : "unreadable");
    }
    return ok;
}
