// The GeoTIFF reader's blocks decoded by the import's workers (see
// geotiff_blocks.h for what the reader's two rooms share).
//
// A large map's blocks are decoded by the import's workers. libtiff's handle
// is one thread's at a time, so each task decodes with a handle of its own,
// opened on the calling thread over the same file. The calling thread reads
// the compressed bytes of a batch of blocks in file order (the stream, its
// progress reports and a stop asked through them stay on its thread), then
// the tasks decode the batch's blocks from those bytes, each into a block
// buffer of its own, and store their rows. Each block's outcome and range has
// a slot of its own, and the calling thread merges them in file order, so the
// samples, the range, the first block refused and the reason given are those
// of the single-threaded reading; a stop ends the reading once the batch
// under way is decoded. The buffers are all allocated before the first
// batch; when they or the handles cannot be had, the calling thread reads
// alone, as for a small map.
#include <atomic>

#include "geotiff_blocks.h"
#include "../base/shared_work.h"
#include "../base/workers.h"

namespace {

// A batch ends in a wait for its slowest block, so batches are long; their
// compressed bytes are held at once, so not too long: at most an eighth of
// the samples' memory, or the largest block when that is larger.
constexpr uint32_t BATCH_BLOCKS_PER_THREAD = 16;
constexpr uint32_t BATCH_BLOCK_CAP = 128;
constexpr uint64_t BATCH_RAW_BYTES = 8u << 20;

// One block of a batch: where its compressed bytes are, and its outcome.
struct BatchBlock {
    uint32_t x;
    uint32_t y;
    uint64_t fileOffset;  // where the block's bytes start in the file
    uint64_t rawStart;    // and in the batch's buffer
    uint64_t rawLength;   // the bytes the file holds of the block (it may end inside it)
    BlockRange range;
    uint8_t decoded;
    uint8_t libraryError;   // libtiff reported an error while decoding it
    uint8_t outsideWindow;  // libtiff wanted more than the block's bytes: decoded again from the stream
};

// Each of the job's tasks decodes with a handle and a block buffer of its
// own and takes the batch's blocks one by one, so a thread that starts late
// leaves its share to the others, and no handle is ever used by two threads.
struct SharedDecoding {
    const BlockDecoding* decoding;
    TIFF** decoders;           // one per task
    TiffSource* sources;       // theirs
    unsigned char* scratch;    // blockBytes per task
    const unsigned char* raw;  // the batch's compressed bytes
    BatchBlock* blocks;
    uint32_t count;            // blocks in the batch
    std::atomic<uint32_t> next;  // the next block to take
};

void decodeBatchBlocks(void* context, uint32_t index, uint32_t) {
    SharedDecoding* job = static_cast<SharedDecoding*>(context);
    TiffSource* source = &job->sources[index];
    TIFF* decoder = job->decoders[index];
    unsigned char* block = job->scratch + static_cast<size_t>(index) * job->decoding->layout->blockBytes;
    for (;;) {
        const uint32_t i = job->next.fetch_add(1, std::memory_order_relaxed);
        if (i >= job->count) return;
        BatchBlock* b = &job->blocks[i];
        source->window = job->raw + b->rawStart;
        source->windowStart = b->fileOffset;
        source->windowLength = b->rawLength;
        source->failed = 0;
        source->outsideWindow = 0;
        b->decoded = static_cast<uint8_t>(decodeBlock(decoder, job->decoding, b->x, b->y, block, &b->range));
        b->libraryError = static_cast<uint8_t>(source->failed != 0);
        b->outsideWindow = static_cast<uint8_t>(source->outsideWindow);
    }
}

// The bytes of a block the file holds: from its offset to the end of its
// byte count or of the file, whichever comes first.
uint64_t blockBytesInFile(TIFF* tif, uint32_t number, uint64_t fileSize) {
    const uint64_t offset = TIFFGetStrileOffset(tif, number);
    const uint64_t count = TIFFGetStrileByteCount(tif, number);
    if (offset >= fileSize) return 0;
    return count < fileSize - offset ? count : fileSize - offset;
}

// The tasks' handles over the file, opened here on the calling thread;
// 0 when one could not be opened (those that were are closed). They read
// again what the reading's own handle has read already, so the progress
// listener hears nothing of it: it hears the same reports as when one
// thread reads.
int openDecoders(TIFF** decoders, TiffSource* sources, uint32_t threads, ByteStream* s, uint64_t size,
                 uint64_t allocationLimit) {
    ProgressMeter* listener = s->progress;
    s->progress = nullptr;
    uint32_t opened = 0;
    for (; opened < threads; ++opened) {
        decoders[opened] = initTiffReader(&sources[opened], s, size, allocationLimit);
        if (!decoders[opened]) break;
        if (sources[opened].failed) {
            releaseTiffReader(decoders[opened]);
            break;
        }
    }
    s->progress = listener;
    if (opened == threads) return 1;
    while (opened > 0) releaseTiffReader(decoders[--opened]);
    return 0;
}

// The batches' memory: the compressed bytes of a batch (at most an eighth of
// the samples' memory, or the largest block when that is larger) and a block
// buffer for each thread. 0 when either is more than memory can address.
int sizeBatches(TIFF* tif, const BlockDecoding* decoding, uint64_t size, uint32_t threads, uint64_t* rawCapacity,
                uint64_t* scratchBytes) {
    const GeoTiffLayout* layout = decoding->layout;
    const BlockSpan span = blocksMeeting(decoding);
    uint64_t largest = 0, total = 0;
    for (uint32_t y = span.firstY; y < span.endY; y += layout->blockHeight) {
        for (uint32_t x = span.firstX; x < span.endX; x += layout->blockWidth) {
            const uint64_t bytes = blockBytesInFile(tif, blockNumber(tif, layout, x, y), size);
            largest = bytes > largest ? bytes : largest;
            total += bytes;
        }
    }
    const uint64_t sampleBytes = static_cast<uint64_t>(decoding->area.width) * decoding->area.height * sizeof(float);
    uint64_t batchBytes = total < BATCH_RAW_BYTES ? total : BATCH_RAW_BYTES;
    if (batchBytes > sampleBytes / 8) batchBytes = sampleBytes / 8;
    *rawCapacity = largest > batchBytes ? largest : batchBytes;
    *scratchBytes = static_cast<uint64_t>(threads) * layout->blockBytes;
    return *rawCapacity <= SIZE_MAX && *scratchBytes <= SIZE_MAX;
}

// Where the next batch starts, and the block whose bytes could not be read
// (the stream failed or was stopped), which ends the batch before it.
struct BatchCursor {
    uint32_t x, y;
    uint8_t unread;
    uint32_t unreadX, unreadY;
};

// The fill step: the compressed bytes of the batch's blocks, in file order,
// on the calling thread (the stream, its progress reports and a stop asked
// through them stay on its thread). Answers the blocks filled.
uint32_t fillBatch(TIFF* tif, SharedDecoding* job, unsigned char* raw, ByteStream* s, uint64_t size,
                   uint32_t batchCap, uint64_t rawCapacity, TiffSource* mainSource, BatchCursor* at) {
    const GeoTiffLayout* layout = job->decoding->layout;
    const BlockSpan span = blocksMeeting(job->decoding);
    uint32_t count = 0;
    uint64_t used = 0;
    while (count < batchCap && at->y < span.endY) {
        const uint32_t number = blockNumber(tif, layout, at->x, at->y);
        const uint64_t bytes = blockBytesInFile(tif, number, size);
        if (count > 0 && used + bytes > rawCapacity) break;
        BatchBlock* b = &job->blocks[count];
        *b = BatchBlock{};
        b->x = at->x;
        b->y = at->y;
        b->fileOffset = TIFFGetStrileOffset(tif, number);
        b->rawStart = used;
        b->rawLength = bytes;
        if (bytes > 0 && (!streamSeek(s, b->fileOffset) || !readBytes(s, raw + used, static_cast<size_t>(bytes)))) {
            // libtiff would have heard the stream fail, as an error.
            mainSource->failed = 1;
            at->unread = 1;
            at->unreadX = at->x;
            at->unreadY = at->y;
            break;
        }
        used += bytes;
        ++count;
        at->x += layout->blockWidth;
        if (at->x >= span.endX) {
            at->x = span.firstX;
            at->y += layout->blockHeight;
        }
    }
    return count;
}

// The store step: each block's outcome and range merged in file order, so
// the first block refused and the range are those of one thread's reading.
int storeBatch(TIFF* tif, const SharedDecoding* job, unsigned char* scratch, TiffSource* mainSource,
               const BatchCursor* at) {
    SampleStore* store = job->decoding->store;
    int ok = 1;
    for (uint32_t i = 0; ok && i < job->count; ++i) {
        BatchBlock* b = &job->blocks[i];
        if (b->outsideWindow) {
            // Not seen with the codecs read today; decoded again through the stream.
            b->decoded = static_cast<uint8_t>(decodeBlock(tif, job->decoding, b->x, b->y, scratch, &b->range));
        } else if (b->libraryError) {
            mainSource->failed = 1;
        }
        if (!b->decoded) ok = refuseBlock(store, b->x, b->y);
        else mergeBlockRange(store, &b->range);
    }
    if (ok && at->unread) ok = refuseBlock(store, at->unreadX, at->unreadY);
    return ok;
}

}  // namespace

// The threads worth sharing the blocks among (1: the calling thread alone):
// none beyond the blocks, and their block buffers a small part of the
// samples' memory.
uint32_t decodingThreads(const ElevationGrid* grid, const BlockDecoding* decoding) {
    const GeoTiffLayout* layout = decoding->layout;
    const SampleWindow* area = &decoding->area;
    if (static_cast<uint64_t>(area->width) * area->height < SHARED_DECODING_SAMPLES) return 1;
    const BlockSpan span = blocksMeeting(decoding);
    const uint64_t blocks = static_cast<uint64_t>((span.endX - span.firstX + layout->blockWidth - 1) / layout->blockWidth) *
                            ((span.endY - span.firstY + layout->blockHeight - 1) / layout->blockHeight);
    uint64_t threads = workerShare(grid->workers);
    if (threads > blocks) threads = blocks;
    const uint64_t sampleBytes = static_cast<uint64_t>(area->width) * area->height * sizeof(float);
    while (threads > 1 && (threads - 1) * layout->blockBytes > sampleBytes / 4) --threads;
    return static_cast<uint32_t>(threads);
}

int readBlocksShared(TIFF* tif, TiffSource* mainSource, const BlockDecoding* decoding, ByteStream* s,
                     uint64_t size, uint64_t allocationLimit, uint32_t threads) {
    uint64_t rawCapacity = 0, scratchBytes = 0;
    if (!sizeBatches(tif, decoding, size, threads, &rawCapacity, &scratchBytes)) return -1;
    TIFF* decoders[WORKER_THREAD_CAP];
    TiffSource sources[WORKER_THREAD_CAP];
    BatchBlock blocks[BATCH_BLOCK_CAP];
    uint32_t batchCap = threads * BATCH_BLOCKS_PER_THREAD;
    if (batchCap > BATCH_BLOCK_CAP) batchCap = BATCH_BLOCK_CAP;
    unsigned char* raw = allocArray<unsigned char>(rawCapacity ? static_cast<size_t>(rawCapacity) : 1);
    unsigned char* scratch = raw ? allocArray<unsigned char>(static_cast<size_t>(scratchBytes)) : nullptr;
    if (!scratch || !openDecoders(decoders, sources, threads, s, size, allocationLimit)) {
        releaseMemory(scratch);
        releaseMemory(raw);
        return -1;
    }
    SharedDecoding job;
    job.decoding = decoding;
    job.decoders = decoders;
    job.sources = sources;
    job.scratch = scratch;
    job.raw = raw;
    job.blocks = blocks;
    const BlockSpan span = blocksMeeting(decoding);
    BatchCursor at = {span.firstX, span.firstY, 0, 0, 0};
    int ok = 1;
    while (ok && at.y < span.endY) {
        job.count = fillBatch(tif, &job, raw, s, size, batchCap, rawCapacity, mainSource, &at);
        job.next.store(0, std::memory_order_relaxed);
        // The decode step, on the workers.
        if (job.count > 0) runWorkerTasks(decoding->store->grid->workers, threads, decodeBatchBlocks, &job);
        ok = storeBatch(tif, &job, scratch, mainSource, &at);
    }
    for (uint32_t t = 0; t < threads; ++t) releaseTiffReader(decoders[t]);
    releaseMemory(scratch);
    releaseMemory(raw);
    return ok;
}
