// Where the command-line host's writers put their bytes: a sink is a write
// function with its context and a sticky failure flag (the first refused
// write fails every later one), so a writer can stop at the first failure and
// a file's writer and a test's writer are the same code.
//
// Multi-byte fields are written byte by byte in the file's own byte order;
// numbers in text are written in the shortest form that reads back as the
// same value, with no regard to the process locale.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
// Text for an XML element or attribute: & < > " as entities.
std::string xmlEscaped(const std::string& text);

// Who watches the files being written: a flag that stops the writer at its
// next block of 64 KB (the command-line host's first Ctrl-C), checked again
// before the new file replaces the old, and a listener told the bytes
// written so far after each block (its progress bar). One watch for the
// process, as signals are the process's: set it before writing.
struct FileWriteWatch {
    const volatile std::sig_atomic_t* stop;            // nullptr: never stop
    void (*progress)(void* user, uint64_t written);   // nullptr: nobody listens
    // What a writer expects the file to take, when it can say (estimated
    // for text, whose numbers' lengths are only known once written).
    void (*expect)(void* user, uint64_t bytes, int estimated);
    void* user;
};
void watchFileWrites(const FileWriteWatch& watch);
// 1 once the watch's stop flag is set: a write that failed then was stopped.
int fileWritesStopped();
// A writer tells the watch how many bytes it expects to write.
void announceFileBytes(uint64_t bytes, int estimated);

// Writes a file whole or not at all: write fills a new file beside path
// (opened "w+b"), which replaces path only once it was written and closed
// cleanly. On any failure the new file is removed and whatever path held
// before is untouched. A path that is a symbolic link keeps being one: the
// file it leads to is replaced. The new file's name is held for the signal
// handlers (holdPartialOutput) from before it is created until it is gone or
// in place. A watch's stop ends the write with the reason "interrupted". On
// 0, reason says why.
int writeFileReplacing(const std::string& path, int (*write)(FILE* file, const void* data, std::string* reason),
                       const void* data, std::string* reason);

// Several files whole or not at all (an OBJ and its .mtl, an output and its
// georeference beside it): each is written to a new file beside its path as
// writeFileReplacing writes one, and only once every one was written whole
// do they replace their paths, in the order given (a file that names
// another, as an OBJ its .mtl, after it). On a failure in the writing
// nothing is replaced and every new file is removed; reason names the file
// that failed ("PATH: why") when there are several.
struct FileToWrite {
    std::string path;
    int (*write)(FILE* file, const void* data, std::string* reason);
    const void* data;
};
int writeFilesTogether(const std::vector<FileToWrite>& files, std::string* reason);

// A file through a sink, for writeFilesTogether: `data` is a SinkWrite.
struct SinkWrite {
    int (*write)(ByteSink* sink, const void* data);
    const void* data;
};
int writeSinkToFile(FILE* file, const void* data, std::string* reason);

// Whether writeFileReplacing could create path's file, tried before any
// import: a folder of that name, a missing folder or one that takes no new
// file answers 0 with the reason. The new file it would write is created
// and removed at once; a device or a pipe, written in place, is not opened.
int outputCanBeCreated(const std::string& path, std::string* reason);

// writeFileReplacing with the open file's sink handed to write.
int writeFileThrough(const std::string& path, int (*write)(ByteSink* sink, const void* data), const void* data,
                     std::string* reason);
