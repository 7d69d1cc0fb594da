// Where the command-line host's writers put their bytes: a sink is a write
// function with its context and a sticky failure flag (the first refused
// write fails every later one), so a writer can stop at the first failure and
// a file's writer and a test's writer are the same code.
//
// Multi-byte fields are written byte by byte in the file's own byte order;
// numbers in text are written in the shortest form that reads back as the
// same value, with no regard to the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct ByteSink {
    int (*write)(void* context, const uint8_t* bytes, size_t count);  // 1 when every byte was taken
    void* context;
    int failed;        // set by the first refused write; every later write fails
    uint64_t written;  // bytes taken so far
};

ByteSink sinkToString(std::string* bytes);

// Each answers 1 when the bytes were taken, 0 once the sink has failed.
int sinkBytes(ByteSink* sink, const void* bytes, size_t count);
int sinkText(ByteSink* sink, const std::string& text);
int sinkU16BE(ByteSink* sink, uint16_t value);
int sinkU32LE(ByteSink* sink, uint32_t value);

// Fields put into a record the caller writes whole with sinkBytes: a mesh of
// a million triangles is millions of fields, and one write a record costs a
// fraction of one a field. Each answers the byte after.
uint8_t* putU32LE(uint8_t* at, uint32_t value);
uint8_t* putF32LE(uint8_t* at, float value);

// Shortest round-trip text of a number ("0.1", "-39357.3", "1e+20").
std::string floatText(float value);
std::string doubleText(double value);

// Writes a file whole or not at all: write fills a new file beside path
// (opened "w+b"), which replaces path only once it was written and closed
// cleanly. On any failure the new file is removed and whatever path held
// before is untouched. A path that is a symbolic link keeps being one: the
// file it leads to is replaced. On 0, reason says why.
int writeFileReplacing(const std::string& path, int (*write)(FILE* file, const void* data, std::string* reason),
                       const void* data, std::string* reason);

// writeFileReplacing with the open file's sink handed to write.
int writeFileThrough(const std::string& path, int (*write)(ByteSink* sink, const void* data), const void* data,
                     std::string* reason);
