// The GeoTIFF reader's two rooms and what they share: the file layer, the
// layout and the georeference in geotiff_format.cpp; the blocks decoded by
// the import's workers in geotiff_blocks.cpp. Nothing here is for the other
// readers: they see the reader through readers.h alone.
#pragma once

#include <cstdint>

#include "readers.h"

#ifdef TERRAVANE_TIFF_NAMES
#include TERRAVANE_TIFF_NAMES
#endif
#include <tiffio.h>

// --- libtiff's view of the file ------------------------------------------

// The open file as libtiff reads it: through the pass's ByteStream, never
// past its end. A decoder of the workers' (a handle of its own) reads no
// stream once it is open: only the window, the bytes of the one block it
// decodes, read for it beforehand on the calling thread; the file's end
// stays where it is, so a block cut short by it decodes as it would from the
// stream.
struct TiffSource {
    ByteStream* stream;
    uint64_t size;      // bytes in the file
    uint64_t position;  // libtiff's current offset
    int failed;         // libtiff reported an error
    const unsigned char* window;  // non-null: reads come from here alone
    uint64_t windowStart;         // the file offset of window[0]
    uint64_t windowLength;
    int outsideWindow;  // libtiff wanted bytes the window does not hold
};

// Opens the file's first image; nullptr when libtiff refuses it. No single
// allocation of libtiff's may exceed `allocationLimit` bytes.
TIFF* initTiffReader(TiffSource* source, ByteStream* s, uint64_t size, uint64_t allocationLimit);
// Releases what initTiffReader made; the stream stays the pass's.
void releaseTiffReader(TIFF* tif);

// --- the samples' layout ---------------------------------------------------

enum GeoTiffSampleType { GEOTIFF_U8, GEOTIFF_I8, GEOTIFF_U16, GEOTIFF_I16, GEOTIFF_U32, GEOTIFF_I32, GEOTIFF_F32, GEOTIFF_F64 };

struct GeoTiffLayout {
    uint32_t width;
    uint32_t height;
    GeoTiffSampleType type;
    uint32_t bytesPerSample;
    uint32_t pixelStride;     // bytes from one pixel's first sample to the next's
    uint8_t tiled;
    uint32_t blockWidth;      // tiles: tile width; strips: the image width
    uint32_t blockHeight;     // tiles: tile length; strips: rows per strip
    uint64_t blockBytes;      // decoded bytes of one block
    uint64_t blockRowBytes;   // decoded bytes of one row of a block
    uint8_t hasNodata;
    float nodata;             // GDAL_NODATA as the float its text spells
    uint16_t compression;
    uint8_t codecUnread;      // a codec this reader does not take: refused by name
    uint16_t orientation;     // the Orientation tag, 1 (rows from the top) by default
};

// The samples as GDAL reports them: raw x scale + offset (the GDAL_METADATA
// tag's SCALE and OFFSET of the first band), then times the metres of the
// vertical unit.
struct HeightRule {
    float scale;
    float offset;
};

// --- blocks ------------------------------------------------------------------

// The range and missing samples of one block's stored rows, merged into the
// store block by block in file order. Within a block the rows and columns
// are taken in order too, and on equal values (0 and -0) the first one seen
// stays, so the range is the one the samples give one by one in file order.
struct BlockRange {
    float lowest;
    float highest;
    uint8_t seen;     // a valid sample was stored
    uint8_t missing;  // a missing one was
};

typedef void (*StoreRowFunc)(BlockRange*, float*, uint32_t, uint32_t, const unsigned char*, uint32_t,
                             const GeoTiffLayout*, const HeightRule*);

// What every block's decoding reads and writes, on whichever thread.
struct BlockDecoding {
    const GeoTiffLayout* layout;
    const HeightRule* rule;
    StoreRowFunc storeRow;
    SampleStore* store;  // read only: the rows' places; the range goes to each block's BlockRange
    SampleWindow area;   // the samples read, in the file's own rows: the store's row 0 is the area's first
};

// The blocks that meet the area, in file order: the first block's corner, and
// the ends of the area the blocks are taken up to.
struct BlockSpan {
    uint32_t firstX, firstY;
    uint32_t endX, endY;
};

inline BlockSpan blocksMeeting(const BlockDecoding* decoding) {
    const GeoTiffLayout* layout = decoding->layout;
    const SampleWindow* a = &decoding->area;
    return BlockSpan{a->column - a->column % layout->blockWidth, a->row - a->row % layout->blockHeight,
                     a->column + a->width, a->row + a->height};
}

// libtiff's number of the block whose first pixel is (x, y), in the first band.
uint32_t blockNumber(TIFF* tif, const GeoTiffLayout* layout, uint32_t x, uint32_t y);

// Decodes the block whose first pixel is (x, y) with tif into `block` and
// stores its rows; 0 when it cannot be decoded. Every block writes rows and
// columns of its own, so blocks may be stored by different threads at once.
int decodeBlock(TIFF* tif, const BlockDecoding* decoding, uint32_t x, uint32_t y, unsigned char* block,
                BlockRange* range);

// Notes that the block at (x, y) cannot be decoded; answers 0.
int refuseBlock(SampleStore* store, uint32_t x, uint32_t y);

// Merges a block's range and missing samples into the store, in file order.
void mergeBlockRange(SampleStore* store, const BlockRange* range);

// --- decoding shared among the workers (geotiff_blocks.cpp) ----------------------

// The threads worth sharing the blocks among (1: the calling thread alone).
uint32_t decodingThreads(const ElevationGrid* grid, const BlockDecoding* decoding);

// Decodes every block of the first band that meets the area into the store, batch by batch, the
// blocks of a batch shared among `threads` threads. Answers -1 when the
// handles or buffers could not be had: nothing is decoded yet, and the
// caller reads on its own thread alone.
int readBlocksShared(TIFF* tif, TiffSource* mainSource, const BlockDecoding* decoding, ByteStream* s,
                     uint64_t size, uint64_t allocationLimit, uint32_t threads);
