// The file streams of a reading: the data file of each pass and the companion
// files (.hdr, .prj) beside it, each opened as a ByteStream on the heap and
// released by releaseFileStream.
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "readers.h"

namespace {

// On Linux a folder opens like a file and then reads as nothing, which the
// readers would report as a file too short; Windows refuses to open one.
int opensAFolder(FILE* file) {
#if defined(_WIN32)
    (void)file;
    return 0;
#else
    struct stat info;
    return fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

// The data file's path without its last four characters, then the ending.
// nullptr when the path is too short to have a companion or memory is short.
char* companionName(const char* path, const char* ending) {
    size_t length = std::strlen(path);
    if (length < 4) return nullptr;
    size_t stem = length - 4;
    char* name = allocArray<char>(stem + std::strlen(ending) + 1);
    if (!name) return nullptr;
    std::memcpy(name, path, stem);
    std::strcpy(name + stem, ending);
    return name;
}

}  // namespace

int initFileStream(const char* path, ElevationGrid* grid, const FileRole* role, ByteStream** stream) {
    *stream = nullptr;
    FILE* file = std::fopen(path, "rb");
    if (!file) return role->cannotOpen ? refuseElevationFile(grid, "%s", role->cannotOpen) : 1;
    if (opensAFolder(file)) {
        std::fclose(file);
        return role->cannotOpen ? refuseElevationFile(grid, "is a folder") : 1;
    }
    ByteStream* s = allocArray<ByteStream>(1);
    if (!s) {
        std::fclose(file);
        return refuseElevationFile(grid, "%s", role->noMemory);
    }
    streamFromFile(s, file);
    *stream = s;
    return 1;
}

int initCompanionStream(const char* path, const char* ending, ElevationGrid* grid, const FileRole* role,
                        ByteStream** stream) {
    *stream = nullptr;
    char* name = companionName(path, ending);
    if (!name) return refuseElevationFile(grid, "no memory for the name of its %s file", ending);
    const int ok = initFileStream(name, grid, role, stream);
    releaseMemory(name);
    return ok;
}

void releaseFileStream(ByteStream* s) {
    if (!s) return;
    if (s->file) std::fclose(s->file);
    releaseMemory(s);
}
