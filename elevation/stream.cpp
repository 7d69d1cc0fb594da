// ByteStream: bounded byte access over memory or a buffered file, and the
// value readers. Text is read in reader_text.cpp.
#include "stream.h"

#include "../base/progress_meter.h"

#include <cstring>

namespace {

// Makes at least one byte available at s->pos; 0 at the end of the stream.
int refill(ByteStream* s) {
    if (s->pos < s->end) return 1;
    if (!s->file) return 0;
    // Asked before base moves on, so the offset reported is that of the block about to be read. A
    // refusal sets failed, unlike a plain end of file.
    if (!progressContinues(s->progress, s->base + s->end, s->progressTotal)) return streamFail(s, "aborted");
    // Must come before end is overwritten: with base 65536 and a full window of 65536, the next
    // block starts at 131072. At the end of the file end becomes 0, so repeated calls add nothing
    // and streamTell stays put.
    s->base += s->end;
    s->pos = 0;
    s->end = std::fread(s->block, 1, STREAM_BLOCK, s->file);
    s->data = s->block;
    return s->end > 0;
}

}  // namespace

void streamFromMemory(ByteStream* s, const void* data, size_t size) {
    s->memory = static_cast<const unsigned char*>(data);
    s->memorySize = size;
    s->data = s->memory;
    s->pos = 0;
    s->end = size;
    s->base = 0;
    s->file = nullptr;
    s->failed = 0;
    s->message = nullptr;
    s->progress = nullptr;
    s->progressTotal = 0;
}

// The empty window makes the first read refill. Offsets count from 0, so the file has to stand at
// its start.
void streamFromFile(ByteStream* s, FILE* file) {
    s->memory = nullptr;
    s->memorySize = 0;
    s->data = s->block;
    s->pos = 0;
    s->end = 0;
    s->base = 0;
    s->file = file;
    s->failed = 0;
    s->message = nullptr;
    s->progress = nullptr;
    s->progressTotal = 0;
}

// Call it after streamFromFile, which clears the meter.
void streamReportProgress(ByteStream* s, ProgressMeter* meter, uint64_t total) {
    s->progress = meter;
    s->progressTotal = total;
}

int streamFail(ByteStream* s, const char* message) {
    if (!s->failed) s->message = message;
    s->failed = 1;
    return 0;
}

int streamSeek(ByteStream* s, uint64_t offset) {
    if (!s->file) {
        if (offset > s->memorySize) return streamFail(s, "seek past the end");
        s->pos = static_cast<size_t>(offset);
        return 1;
    }
    // The file itself stands at base + end, so a target inside the window, or just past it, needs
    // only pos: base 65536 and offset 70000 give pos 4464.
    if (offset >= s->base && offset <= s->base + s->end) {
        s->pos = static_cast<size_t>(offset - s->base);
        return 1;
    }
    if (offset > static_cast<uint64_t>(INT64_MAX)) return streamFail(s, "seek out of range");
#if defined(_WIN32)
    int moved = _fseeki64(s->file, static_cast<long long>(offset), SEEK_SET);
#else
    int moved = fseeko(s->file, static_cast<off_t>(offset), SEEK_SET);
#endif
    if (moved != 0) return streamFail(s, "seek failed");
    // With end 0 the next refill adds nothing to base and reads from the new offset.
    s->base = offset;
    s->pos = 0;
    s->end = 0;
    return 1;
}

uint64_t streamTell(const ByteStream* s) { return s->base + s->pos; }

int streamAtEnd(ByteStream* s) { return !refill(s); }

// A request may span several blocks. On failure dst may be partly filled and those bytes are
// consumed.
int readBytes(ByteStream* s, void* dst, size_t n) {
    unsigned char* out = static_cast<unsigned char*>(dst);
    if (s->failed) return 0;
    while (n > 0) {
        // After an abort this message is dropped, as streamFail keeps the first.
        if (!refill(s)) return streamFail(s, "unexpected end of file");
        size_t take = s->end - s->pos;
        if (take > n) take = n;
        std::memcpy(out, s->data + s->pos, take);
        s->pos += take;
        out += take;
        n -= take;
    }
    return 1;
}

int peekByte(ByteStream* s) {
    if (s->failed || !refill(s)) return -1;
    return s->data[s->pos];
}

int nextByte(ByteStream* s) {
    if (s->failed || !refill(s)) return -1;
    return s->data[s->pos++];
}

// A 0 may be data or a failure; only failed tells them apart.
uint8_t readU8(ByteStream* s) {
    unsigned char b[1] = {0};
    return readBytes(s, b, 1) ? b[0] : 0;
}

// b is decoded only when both bytes arrived.
uint16_t readU16BE(ByteStream* s) {
    unsigned char b[2];
    return readBytes(s, b, 2) ? decodeU16BE(b) : 0;
}

uint16_t readU16LE(ByteStream* s) {
    unsigned char b[2];
    return readBytes(s, b, 2) ? decodeU16LE(b) : 0;
}

uint32_t readU32BE(ByteStream* s) {
    unsigned char b[4];
    return readBytes(s, b, 4) ? decodeU32BE(b) : 0;
}

uint32_t readU32LE(ByteStream* s) {
    unsigned char b[4];
    return readBytes(s, b, 4) ? decodeU32LE(b) : 0;
}

// A failed read yields zero bits, which is 0.0f.
float readF32BE(ByteStream* s) { return floatFromBits(readU32BE(s)); }
float readF32LE(ByteStream* s) { return floatFromBits(readU32LE(s)); }
