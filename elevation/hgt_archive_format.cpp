// SRTM tiles as users download them: NASA's N45W122.SRTMGL1.hgt.zip (a zip
// holding one .hgt) and NAME.hgt.gz, read as the tile inside.
//
// The zip is read by minizip, from zlib's own sources, through file functions
// of ours over the pass's ByteStream; a .gz by zlib's inflate. Nothing is
// written to disk: the sample pass inflates the tile into memory and reads it
// there as a plain .hgt (a second copy of the tile's bytes, two bytes a
// sample, alive only during that pass).
//
// Bounds, so that an archive cannot make the module inflate more than a tile:
//  - a zip holds exactly one member, named *.hgt, stored or deflated; a .gz
//    holds one gzip member and nothing after it;
//  - the size the archive declares must be a whole square tile (2 n^2 bytes)
//    and no more than deflate's best ratio of what the file holds;
//  - the sample pass inflates at most that size, and refuses a member that
//    inflates to less, or whose check value is wrong (as one that holds more
//    is: minizip stops at the declared size).
// The latitude comes from the tile name inside (the zip member's name, or the
// name a .gz remembers), else from the archive's own name.
#include <cstring>

#include "readers.h"

#ifdef TERRAVANE_ZLIB_NAMES
#include TERRAVANE_ZLIB_NAMES
#endif
#include <unzip.h>
#include <zlib.h>

namespace {

// Deflate's best is about 1032:1; a declared size beyond that of the file is
// no tile's.
constexpr uint64_t DEFLATE_BEST_RATIO = 1032;
constexpr size_t NAME_CAP = 256;
constexpr size_t INFLATE_CHUNK = 65536;

// --- names ----------------------------------------------------------------------

// The archive's own name without its ".gz", for a .gz that remembers none.
void nameWithoutGz(const char* path, char* out) {
    const char* base = baseNameOf(path);
    size_t length = std::strlen(base);
    if (endsWithLowerCase(base, ".gz")) length -= 3;
    if (length >= NAME_CAP) length = NAME_CAP - 1;
    std::memcpy(out, base, length);
    out[length] = '\0';
}

// A declared size the archive's bytes could really inflate to.
int sizeIsBelievable(uint64_t declared, uint64_t archiveBytes) {
    return declared / DEFLATE_BEST_RATIO <= archiveBytes;
}

// --- minizip over the pass's ByteStream ---------------------------------------

struct ZipSource {
    ByteStream* stream;
    uint64_t size;
};

voidpf zipOpen(voidpf opaque, const void*, int) { return opaque; }

uLong zipRead(voidpf, voidpf handle, void* buffer, uLong size) {
    ZipSource* source = static_cast<ZipSource*>(handle);
    const uint64_t at = streamTell(source->stream);
    if (at >= source->size) return 0;
    uint64_t take = size;
    if (take > source->size - at) take = source->size - at;
    return readBytes(source->stream, buffer, static_cast<size_t>(take)) ? static_cast<uLong>(take) : 0;
}

uLong zipWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T zipTell(voidpf, voidpf handle) { return streamTell(static_cast<ZipSource*>(handle)->stream); }

long zipSeek(voidpf, voidpf handle, ZPOS64_T offset, int origin) {
    ZipSource* source = static_cast<ZipSource*>(handle);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = streamTell(source->stream);
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = source->size;
    if (offset > source->size - base) return -1;
    return streamSeek(source->stream, base + offset) ? 0 : -1;
}

int zipClose(voidpf, voidpf) { return 0; }

int zipError(voidpf, voidpf handle) { return static_cast<ZipSource*>(handle)->stream->failed; }

unzFile openZip(ZipSource* source) {
    zlib_filefunc64_def functions;
    functions.zopen64_file = zipOpen;
    functions.zread_file = zipRead;
    functions.zwrite_file = zipWrite;
    functions.ztell64_file = zipTell;
    functions.zseek64_file = zipSeek;
    functions.zclose_file = zipClose;
    functions.zerror_file = zipError;
    functions.opaque = source;
    return unzOpen2_64("tile", &functions);
}

// The one member of a tile's zip: its name, sizes; 0 with the reason noted.
int findZipTile(ElevationGrid* grid, unzFile zip, char* name, uint64_t* size, uint64_t archiveBytes) {
    if (!zip) return refuseElevationFile(grid, "not a zip archive that can be read");
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return refuseElevationFile(grid, "its zip directory cannot be read");
    if (global.number_entry != 1)
        return refuseElevationFile(grid, "holds %s files; a tile's zip holds one .hgt",
                                   groupedNumber(global.number_entry).text);
    unz_file_info64 info;
    if (unzGoToFirstFile(zip) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip, &info, name, NAME_CAP, nullptr, 0, nullptr, 0) != UNZ_OK)
        return refuseElevationFile(grid, "its zip directory cannot be read");
    name[NAME_CAP - 1] = '\0';
    if (!endsWithLowerCase(name, ".hgt")) return refuseElevationFile(grid, "holds %.80s, not an .hgt tile", name);
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        return refuseElevationFile(grid, "its tile is compressed with zip method %u, which Terravane does not read",
                                   static_cast<unsigned>(info.compression_method));
    if (!sizeIsBelievable(info.uncompressed_size, archiveBytes))
        return refuseElevationFile(grid, "its tile says it inflates to %s bytes, more than %s bytes of zip can hold",
                                   groupedNumber(info.uncompressed_size).text, groupedNumber(archiveBytes).text);
    *size = info.uncompressed_size;
    return 1;
}

// Inflates the zip's one member into exactly `size` bytes; 0 with the reason.
int inflateZipTile(ElevationGrid* grid, unzFile zip, unsigned char* out, uint64_t size) {
    if (unzGoToFirstFile(zip) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
        return refuseElevationFile(grid, "its tile cannot be opened in the zip");
    uint64_t done = 0;
    int got = 1;
    while (done < size && got > 0) {
        const uint64_t want = size - done < INFLATE_CHUNK ? size - done : INFLATE_CHUNK;
        got = unzReadCurrentFile(zip, out + done, static_cast<unsigned>(want));
        if (got > 0) done += static_cast<uint64_t>(got);
    }
    // minizip reads no further than the size the zip declares: a member that
    // holds more fails the check value when it is closed.
    const int closed = unzCloseCurrentFile(zip);
    if (got < 0) return refuseElevationFile(grid, "its tile cannot be inflated");
    if (done < size)
        return refuseElevationFile(grid, "its tile inflates to %s bytes where the zip says %s", groupedNumber(done).text,
                                   groupedNumber(size).text);
    if (closed != UNZ_OK) return refuseElevationFile(grid, "its tile fails the zip's check value");
    return 1;
}

// --- gzip ----------------------------------------------------------------------

voidpf zlibAlloc(voidpf, uInt items, uInt size) { return allocZeroed(items, size); }
void zlibFree(voidpf, voidpf block) { releaseMemory(block); }

// One gzip member inflated from the stream into `out` (room bytes), or only
// its header when room is 0. Answers the bytes inflated, or -1 with the reason.
struct GzipRead {
    char name[NAME_CAP];  // the name the member remembers, "" when none
    uint64_t inflated;
};

int inflateGzip(ElevationGrid* grid, ByteStream* s, uint64_t archiveBytes, unsigned char* out, uint64_t room,
                GzipRead* read) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    z.zalloc = zlibAlloc;
    z.zfree = zlibFree;
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return refuseElevationFile(grid, "no memory to inflate it");
    gz_header header;
    std::memset(&header, 0, sizeof header);
    header.name = reinterpret_cast<Bytef*>(read->name);
    header.name_max = NAME_CAP - 1;
    std::memset(read->name, 0, sizeof read->name);
    inflateGetHeader(&z, &header);
    unsigned char input[INFLATE_CHUNK];
    unsigned char probe[1];
    int status = Z_OK, overflow = 0;
    uint64_t taken = 0;
    read->inflated = 0;
    // Without room only the header is wanted: the output goes one byte at a
    // time into a probe until the header has been read. With room, a byte
    // beyond it (again into the probe) is a tile larger than it says.
    while (status == Z_OK && !(room == 0 && header.done) && !overflow) {
        if (z.avail_in == 0) {
            const uint64_t left = archiveBytes - taken;
            const size_t want = left < sizeof input ? static_cast<size_t>(left) : sizeof input;
            if (want == 0 || !readBytes(s, input, want)) break;
            taken += want;
            z.next_in = input;
            z.avail_in = static_cast<uInt>(want);
        }
        const uint64_t left = room - read->inflated;
        const int intoProbe = left == 0;
        z.next_out = intoProbe ? probe : out + read->inflated;
        z.avail_out = intoProbe ? 1 : static_cast<uInt>(left < INFLATE_CHUNK ? left : INFLATE_CHUNK);
        const uInt before = z.avail_out;
        status = inflate(&z, Z_NO_FLUSH);
        if (intoProbe) overflow = room > 0 && z.avail_out < before;
        else read->inflated += before - z.avail_out;
    }
    const uInt unread = z.avail_in;
    inflateEnd(&z);
    read->name[NAME_CAP - 1] = '\0';
    if (status == Z_MEM_ERROR) return refuseElevationFile(grid, "no memory to inflate it");
    if (room == 0) return header.done == 1 ? 1 : refuseElevationFile(grid, "its gzip header cannot be read");
    if (overflow) return refuseElevationFile(grid, "its tile inflates to more than it says");
    if (status != Z_STREAM_END) return refuseElevationFile(grid, "its tile cannot be inflated (cut short or damaged)");
    if (unread > 0 || taken < archiveBytes)
        return refuseElevationFile(grid, "holds more after its tile; a tile's .gz holds one member");
    return 1;
}

// The size a gzip member declares in its last four bytes (modulo 2^32).
int gzipDeclaredSize(ElevationGrid* grid, ByteStream* s, uint64_t archiveBytes, uint64_t* size) {
    if (archiveBytes < 18 || !streamSeek(s, archiveBytes - 4)) return refuseElevationFile(grid, "too short for a .gz");
    *size = readU32LE(s);
    if (s->failed) return refuseElevationFile(grid, "too short for a .gz");
    if (!sizeIsBelievable(*size, archiveBytes))
        return refuseElevationFile(grid, "its tile says it inflates to %s bytes, more than %s bytes of .gz can hold",
                                   groupedNumber(*size).text, groupedNumber(archiveBytes).text);
    return streamSeek(s, 0);
}

// Reads the tile, once inflated, as a plain .hgt from memory.
int readInflatedTile(const char* path, ElevationGrid* grid, const unsigned char* tile, uint64_t size) {
    ByteStream* memory = allocArray<ByteStream>(1);
    if (!memory) return refuseElevationFile(grid, "no memory to read its tile");
    streamFromMemory(memory, tile, static_cast<size_t>(size));
    const int ok = readIntegerSamples(path, grid, memory);
    releaseMemory(memory);
    return ok;
}

// The sample pass of either archive: inflate (zip or gzip, the row's
// choice) into a buffer of the size the header pass found, then read it.
int readArchivedTile(const char* path, ElevationGrid* grid, ByteStream* s,
                     int (*inflateTile)(ElevationGrid* grid, ByteStream* s, uint64_t bytes, unsigned char* tile,
                                        uint64_t size)) {
    const uint64_t bytes = streamSize(path, s);
    const uint64_t size = uint64_t(grid->sampleCount) * 2;
    unsigned char* tile = allocArray<unsigned char>(static_cast<size_t>(size));
    if (!tile) return refuseElevationFile(grid, "no memory to inflate its tile");
    int ok = inflateTile(grid, s, bytes, tile, size);
    if (ok) ok = readInflatedTile(path, grid, tile, size);
    releaseMemory(tile);
    return ok;
}

int inflateZippedTile(ElevationGrid* grid, ByteStream* s, uint64_t bytes, unsigned char* tile, uint64_t size) {
    ZipSource source = {s, bytes};
    unzFile zip = openZip(&source);
    uint64_t declared = 0;
    char inner[NAME_CAP];
    const int ok =
        findZipTile(grid, zip, inner, &declared, bytes) && declared == size && inflateZipTile(grid, zip, tile, size);
    if (zip) unzClose(zip);
    return ok;
}

int inflateGzippedTile(ElevationGrid* grid, ByteStream* s, uint64_t bytes, unsigned char* tile, uint64_t size) {
    GzipRead read;
    return streamSeek(s, 0) && inflateGzip(grid, s, bytes, tile, size, &read) && read.inflated == size;
}

}  // namespace

// A size that is no square tile: setUpHgtTile notes the reason and the
// sample pass refuses it.
int readHgtZipHeader(const char* path, ElevationGrid* grid, ByteStream* s) {
    const uint64_t bytes = streamSize(path, s);
    char inner[NAME_CAP] = "";
    uint64_t size = 0;
    ZipSource source = {s, bytes};
    unzFile zip = openZip(&source);
    const int found = findZipTile(grid, zip, inner, &size, bytes);
    if (zip) unzClose(zip);
    return found && setUpHgtTile(inner, path, size, grid);
}

int readHgtGzHeader(const char* path, ElevationGrid* grid, ByteStream* s) {
    const uint64_t bytes = streamSize(path, s);
    char inner[NAME_CAP] = "";
    uint64_t size = 0;
    GzipRead read;
    if (!gzipDeclaredSize(grid, s, bytes, &size) || !inflateGzip(grid, s, bytes, nullptr, 0, &read)) return 0;
    if (read.name[0]) std::memcpy(inner, read.name, sizeof inner);
    else nameWithoutGz(path, inner);
    return setUpHgtTile(inner, path, size, grid);
}

int readHgtZipSamples(const char* path, ElevationGrid* grid, ByteStream* s) {
    return readArchivedTile(path, grid, s, inflateZippedTile);
}

int readHgtGzSamples(const char* path, ElevationGrid* grid, ByteStream* s) {
    return readArchivedTile(path, grid, s, inflateGzippedTile);
}
