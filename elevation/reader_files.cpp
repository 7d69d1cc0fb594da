// The file streams of a reading: the data file of each pass and the companion
// files (.hdr, .prj) beside it, each opened as a ByteStream on the heap and
// released by releaseFileStream; and the one place where names are looked up
// on the file system (status, length and opening), with the Windows rule for
// names in UTF-8 (readers.h). The two questions put to the file system, stat
// for a name and fstat for an open file, are asked here and nowhere else in
// the core, each with its own Windows variant.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include "readers.h"

namespace {

#if defined(_WIN32)
// The UTF-16 form of a name that is valid UTF-8 and not plain ASCII, in
// memory of the module's own (released by the caller); nullptr otherwise.
wchar_t* wideNameOf(const char* path) {
    int ascii = 1;
    for (const char* c = path; *c; ++c) ascii = ascii && static_cast<unsigned char>(*c) < 0x80;
    if (ascii) return nullptr;
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (count <= 0) return nullptr;
    wchar_t* wide = allocArray<wchar_t>(static_cast<size_t>(count));
    if (wide && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, count) != count) {
        releaseMemory(wide);
        return nullptr;
    }
    return wide;
}
#endif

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

int readPathStatus(const char* path, PathStatus* status) {
    std::memset(status, 0, sizeof *status);
#if defined(_WIN32)
    struct _stat64 info;
    int examined = _stat64(path, &info) == 0;
    if (!examined) {
        status->missing = errno == ENOENT;
        wchar_t* wide = wideNameOf(path);
        if (wide) {
            examined = _wstat64(wide, &info) == 0;
            if (!examined) status->missing = errno == ENOENT;
            releaseMemory(wide);
        }
    }
#else
    struct stat info;
    const int examined = stat(path, &info) == 0;
    if (!examined) status->missing = errno == ENOENT;
#endif
    if (!examined) return 0;
    status->missing = 0;
    status->length = static_cast<uint64_t>(info.st_size);
    status->folder = (info.st_mode & S_IFMT) == S_IFDIR;
    return 1;
}

uint64_t fileLengthOf(const char* path) {
    PathStatus status;
    return readPathStatus(path, &status) ? status.length : 0;
}

FILE* openFileForReading(const char* path) {
    FILE* file = std::fopen(path, "rb");
#if defined(_WIN32)
    if (!file) {
        wchar_t* wide = wideNameOf(path);
        if (wide) file = _wfopen(wide, L"rb");
        releaseMemory(wide);
    }
#endif
    return file;
}

int elevationFileExists(const char* path, ElevationGrid* grid) {
    grid->failureReason[0] = '\0';
    if (!path) return nameElevationFailure(grid, path, "no file name given", nullptr);
    PathStatus status;
    if (readPathStatus(path, &status)) return 1;
    return nameElevationFailure(grid, path, status.missing ? "no such file" : "the file cannot be examined", nullptr);
}

int fileHoldsSamples(const char* path, ElevationGrid* grid, uint64_t offset, uint32_t bytesPerSample,
                     int textSamples) {
    const uint64_t length = fileLengthOf(path);
    const uint64_t samples = static_cast<uint64_t>(grid->width) * grid->height;
    // Saturates: no file holds that many bytes either way.
    const uint64_t needed =
        bytesPerSample && samples > UINT64_MAX / bytesPerSample ? UINT64_MAX : samples * bytesPerSample;
    if (length >= offset && length - offset >= needed) return 1;
    const uint64_t held = length > offset ? length - offset : 0;
    return refuseElevationFile(grid, "the header says %s x %s samples but the file holds %s bytes%s (they need %s%s)",
                               groupedNumber(grid->width).text, groupedNumber(grid->height).text,
                               groupedNumber(held).text, offset > 0 ? " after it" : "",
                               textSamples ? "at least " : "", groupedNumber(needed).text);
}

int initFileStream(const char* path, ElevationGrid* grid, const FileRole* role, ByteStream** stream) {
    *stream = nullptr;
    FILE* file = openFileForReading(path);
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
