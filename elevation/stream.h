// ByteStream: the one bounded reader every format reads through.
//
// A window over bytes, either a memory block (tests) or a FILE refilled in
// 64 KiB blocks. Getters never move past the end: there they answer 0 and set
// the sticky `failed` flag, so every later read fails at once and the caller
// checks one flag. Multi-byte values are built from bytes with shifts, so the
// host's byte order never matters. Text read through it (lines, numbers)
// has its primitives in reader_text.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct ProgressMeter;

constexpr size_t STREAM_BLOCK = 65536;

struct ByteStream {
    const unsigned char* data;  // current window
    size_t pos;                 // next byte in the window
    size_t end;                 // bytes in the window
    uint64_t base;              // stream offset of data[0]
    FILE* file;                 // refill source, or nullptr for a memory stream
    const unsigned char* memory;  // memory stream: the whole block
    uint64_t memorySize;
    int failed;                 // sticky: a read ran out or a seek failed
    const char* message;        // first failure, for debugging; static text
    ProgressMeter* progress;    // file streams: told of each block read; nullptr: nobody listens
    uint64_t progressTotal;     // the file's length, the whole of the work
    unsigned char block[STREAM_BLOCK];
};

void streamFromMemory(ByteStream* s, const void* data, size_t size);
// The stream does not own the file; the caller closes it.
void streamFromFile(ByteStream* s, FILE* file);
// Reports the stream's offset against total before each block is read from
// the file; when the meter asks to stop, the stream fails as if it had ended.
void streamReportProgress(ByteStream* s, ProgressMeter* meter, uint64_t total);

// Positions the stream at an absolute offset. Answers 1, or 0 (and sets
// failed) when the offset cannot be reached. Seeking to the end is allowed.
int streamSeek(ByteStream* s, uint64_t offset);
uint64_t streamTell(const ByteStream* s);
// 1 when no byte is left to read (refilling first if needed).
int streamAtEnd(ByteStream* s);

// The one bad-input helper: records the first message, sets failed, answers 0.
// A breakpoint here catches every path that refuses a file.
int streamFail(ByteStream* s, const char* message);

// Reads exactly n bytes; answers 1 only when all arrived.
int readBytes(ByteStream* s, void* dst, size_t n);
// Next byte, or -1 at the end (without setting failed: text readers end there).
int peekByte(ByteStream* s);
int nextByte(ByteStream* s);

uint8_t readU8(ByteStream* s);
uint16_t readU16BE(ByteStream* s);
uint16_t readU16LE(ByteStream* s);
uint32_t readU32BE(ByteStream* s);
uint32_t readU32LE(ByteStream* s);
float readF32BE(ByteStream* s);
float readF32LE(ByteStream* s);

// Decoding from a byte buffer already read (the row buffers of sample readers).
inline uint16_t decodeU16BE(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint16_t decodeU16LE(const unsigned char* p) { return static_cast<uint16_t>((p[1] << 8) | p[0]); }
inline uint32_t decodeU32BE(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint32_t decodeU32LE(const unsigned char* p) {
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
}
// Inline: the float readers call them once a sample.
inline float floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline uint32_t bitsFromFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

