// Byte sinks and locale-free number text for the writers. See byte_sink.h.
#include "byte_sink.h"

#include "platform.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>

namespace {

// The writers hand over a field of a few bytes at a time; gathered into
// blocks, a million-triangle mesh costs the C library a few hundred calls
// instead of millions.
struct FileBlock {
    FILE* file;
    size_t used;
    uint64_t flushed;  // bytes handed to the C library so far
    uint8_t bytes[size_t(1) << 16];
};

FileWriteWatch g_watch = {nullptr, nullptr, nullptr, nullptr};

// Every block passes here, so a stop is seen within 64 KB of writing and the
// listener hears of every block.
int writeBlockBytes(FileBlock* block, const uint8_t* bytes, size_t count) {
    if (fileWritesStopped()) return 0;
    if (std::fwrite(bytes, 1, count, block->file) != count) return 0;
    block->flushed += count;
    if (g_watch.progress) g_watch.progress(g_watch.user, block->flushed);
    return 1;
}

int flushFileBlock(FileBlock* block) {
    const size_t count = block->used;
    block->used = 0;
    return writeBlockBytes(block, block->bytes, count);
}

int writeToFileBlock(void* context, const uint8_t* bytes, size_t count) {
    FileBlock* block = static_cast<FileBlock*>(context);
    if (count > sizeof block->bytes - block->used) {
        if (!flushFileBlock(block)) return 0;
        if (count >= sizeof block->bytes) return writeBlockBytes(block, bytes, count);
    }
    std::memcpy(block->bytes + block->used, bytes, count);
    block->used += count;
    return 1;
}

int writeToString(void* context, const uint8_t* bytes, size_t count) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), count);
    return 1;
}

}  // namespace

ByteSink sinkToString(std::string* bytes) { return ByteSink{writeToString, bytes, 0, 0}; }

int sinkBytes(ByteSink* sink, const void* bytes, size_t count) {
    if (sink->failed) return 0;
    if (count == 0) return 1;
    if (!sink->write(sink->context, static_cast<const uint8_t*>(bytes), count)) {
        sink->failed = 1;
        return 0;
    }
    sink->written += count;
    return 1;
}

int sinkText(ByteSink* sink, const std::string& text) { return sinkBytes(sink, text.data(), text.size()); }

int sinkU16BE(ByteSink* sink, uint16_t value) {
    uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return sinkBytes(sink, bytes, 2);
}

uint8_t* putU32LE(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
    return at + 4;
}

uint8_t* putF32LE(uint8_t* at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return putU32LE(at, bits);
}

int sinkU32LE(ByteSink* sink, uint32_t value) {
    uint8_t bytes[4];
    putU32LE(bytes, value);
    return sinkBytes(sink, bytes, 4);
}

std::string floatText(float value) {
    char text[32];
    std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string doubleText(double value) {
    char text[32];
    std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

void watchFileWrites(const FileWriteWatch& watch) { g_watch = watch; }

int fileWritesStopped() { return g_watch.stop && *g_watch.stop; }

void announceFileBytes(uint64_t bytes, int estimated) {
    if (g_watch.expect) g_watch.expect(g_watch.user, bytes, estimated);
}

namespace {

// One file of a set, written beside its path and not yet in its place.
struct PartialFile {
    std::string target;   // what the path names (a link's file)
    std::string partial;  // the new file; the target itself when written in place
    int inPlace;          // a device or a pipe: there is nothing to keep
    int held;             // its slot for the signal handlers, or -1
};

// Writes one file of a set to its new file; 0, with the reason and the new
// file removed, when it cannot be written whole.
int writePartial(const FileToWrite& file, PartialFile* out, std::string* reason) {
    out->target = outputTarget(file.path);
    out->inPlace = !isAbsentOrRegularFile(out->target);
    out->partial = out->inPlace ? out->target : out->target + ".partial-" + std::to_string(processIdentifier());
    out->held = out->inPlace ? -1 : holdPartialOutput(out->partial, 0);
    FILE* handle = std::fopen(out->partial.c_str(), "w+b");
    if (!handle) {
        *reason = std::string("cannot be created: ") + std::strerror(errno);
        releasePartialOutput(out->held);
        return 0;
    }
    *reason = "cannot be written in this format";
    int written = file.write(handle, file.data, reason);
    int writeErrno = errno;
    int closed = std::fclose(handle) == 0;
    if (!written && reason->empty()) *reason = std::string("cannot be written: ") + std::strerror(writeErrno);
    if (written && !closed) *reason = std::string("cannot be written: ") + std::strerror(errno);
    // A stop after the last block still keeps the new file from replacing the old.
    if (fileWritesStopped()) {
        written = 0;
        *reason = "interrupted";
    }
    if (written && closed) return 1;
    if (!out->inPlace) std::remove(out->partial.c_str());
    releasePartialOutput(out->held);
    return 0;
}

void discardPartial(const PartialFile& file) {
    if (!file.inPlace) std::remove(file.partial.c_str());
    releasePartialOutput(file.held);
}

}  // namespace

int writeFilesTogether(const std::vector<FileToWrite>& files, std::string* reason) {
    std::vector<PartialFile> partials(files.size());
    size_t ready = 0;
    std::string why;
    for (; ready < files.size(); ++ready) {
        if (!writePartial(files[ready], &partials[ready], &why)) break;
    }
    if (ready < files.size()) {
        *reason = files.size() > 1 ? files[ready].path + ": " + why : why;
        for (size_t i = 0; i < ready; ++i) discardPartial(partials[i]);
        return 0;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const PartialFile& file = partials[i];
        if (file.inPlace || replaceFile(file.partial, file.target, &why)) {
            releasePartialOutput(file.held);
            continue;
        }
        // Only a failing file system stops here: what was replaced stays.
        *reason = (files.size() > 1 ? files[i].path + ": " : std::string()) + "cannot replace the earlier file: " + why;
        for (size_t j = i; j < files.size(); ++j) discardPartial(partials[j]);
        return 0;
    }
    return 1;
}

int writeFileReplacing(const std::string& path, int (*write)(FILE* file, const void* data, std::string* reason),
                       const void* data, std::string* reason) {
    return writeFilesTogether({FileToWrite{path, write, data}}, reason);
}

int outputCanBeCreated(const std::string& path, std::string* reason) {
    const std::string target = outputTarget(path);
    struct stat info;
    if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        *reason = "is a folder";
        return 0;
    }
    if (!isAbsentOrRegularFile(target)) return 1;
    // The very name the writer will create, so that what stops it stops this.
    const std::string partial = target + ".partial-" + std::to_string(processIdentifier());
    const int held = holdPartialOutput(partial, 0);
    FILE* file = std::fopen(partial.c_str(), "wb");
    const int error = errno;
    if (file) {
        std::fclose(file);
        std::remove(partial.c_str());
    }
    releasePartialOutput(held);
    if (file) return 1;
    *reason = error == ENOENT ? std::string("cannot be created: its folder does not exist")
                              : std::string("cannot be created: ") + std::strerror(error);
    return 0;
}

int writeSinkToFile(FILE* file, const void* data, std::string* reason) {
    const SinkWrite* job = static_cast<const SinkWrite*>(data);
    std::unique_ptr<FileBlock> block(new (std::nothrow) FileBlock);
    if (!block) {
        *reason = "cannot be written: out of memory";
        return 0;
    }
    block->file = file;
    block->used = 0;
    block->flushed = 0;
    ByteSink sink = ByteSink{writeToFileBlock, block.get(), 0, 0};
    const int written = job->write(&sink, job->data);
    if (written && flushFileBlock(block.get())) return 1;
    if (written) sink.failed = 1;  // the system refused the last block
    // A failed sink is the system's refusal; otherwise the format could not
    // hold the data.
    if (sink.failed) reason->clear();
    return 0;
}

int writeFileThrough(const std::string& path, int (*write)(ByteSink* sink, const void* data), const void* data,
                     std::string* reason) {
    const SinkWrite job = {write, data};
    return writeFileReplacing(path, writeSinkToFile, &job, reason);
}
