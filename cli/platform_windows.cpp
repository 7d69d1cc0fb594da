// Operating system calls of the command-line host on Windows: own location
// from GetModuleFileName, modules through LoadLibraryEx. See platform.h.
//
// A module is loaded from the full path it was named by, never looked up
// along the DLL search path, and no system dialog may stop a headless run
// when a file is not a loadable DLL. Known limit: paths are ANSI code page
// strings (the module takes its file names as bytes too).
#include "platform.h"

#if !defined(_WIN32)
#error "platform_windows.cpp: Windows calls"
#endif

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

// Arguments reach main as the user typed them, with no wildcard expansion by
// the C runtime: a file name is taken as it is, as on Linux.
extern "C" {
int _dowildcard = 0;
}

namespace {

enum { PARTIAL_SLOTS = 4, PARTIAL_PATH_BYTES = 4096 };

// As on Linux: the name is whole before held is set. The C runtime runs a
// Ctrl-C handler on a thread of its own, where these calls are safe too.
struct PartialOutput {
    char path[PARTIAL_PATH_BYTES];
    int isFolder;
    volatile std::sig_atomic_t held;
};

PartialOutput g_partials[PARTIAL_SLOTS];

int isSeparator(char c) { return c == '/' || c == '\\'; }

// "error 126: The specified module could not be found"
std::string systemReason(DWORD code) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' ||
                          text[length - 1] == '.'))
        --length;
    std::string reason = "error " + std::to_string(code);
    return length > 0 ? reason + ": " + std::string(text, length) : reason;
}

// The full path LoadLibraryEx is to take. A name without an extension gets a
// trailing '.', or Windows would load "name.dll" instead.
int libraryPath(const std::string& path, std::string* full) {
    DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return 0;
    std::vector<char> buffer(needed + 1);
    DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) return 0;
    full->assign(buffer.data(), length);
    if (full->find('.', fileNameStart(*full)) == std::string::npos) full->push_back('.');
    return 1;
}

// Volume and file index: what tells two names of one file apart from two
// files (stat's inode number is always 0 here).
int fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    int known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

int executableDirectory(std::string* folder) {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return 0;
        if (length < buffer.size()) {
            std::string path(buffer.data(), length);
            size_t start = fileNameStart(path);
            if (start == 0) return 0;
            *folder = path.substr(0, start - 1);
            return 1;
        }
        if (buffer.size() >= 32768) return 0;  // longer than any Windows path
        buffer.resize(buffer.size() * 2);      // the name was cut: try again with room
    }
}

void* openLibrary(const std::string& path, std::string* reason) {
    std::string full;
    if (!libraryPath(path, &full)) {
        *reason = systemReason(GetLastError());
        return nullptr;
    }
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    // The module's own dependencies are looked for beside it first.
    HMODULE library = LoadLibraryExA(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    DWORD code = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (!library) *reason = systemReason(code);
    return reinterpret_cast<void*>(library);
}

void* librarySymbol(void* library, const char* name) {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
    void* symbol;  // the descriptor is data, though Windows hands out every export as a function
    static_assert(sizeof symbol == sizeof address, "export addresses are plain pointers");
    std::memcpy(&symbol, &address, sizeof symbol);
    return symbol;
}

void closeLibrary(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

int isSameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first, second;
    if (!fileIdentity(a, &first) || !fileIdentity(b, &second)) return 0;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

size_t fileNameStart(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i)
        if (isSeparator(path[i - 1])) return i;
    // "C:name" is name in drive C's current folder
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

void prepareStandardOutput() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

int standardErrorIsTerminal() { return _isatty(_fileno(stderr)) ? 1 : 0; }

std::string outputTarget(const std::string& path) { return path; }

int replaceFile(const std::string& from, const std::string& to, std::string* reason) {
    // A file that another process (a viewer, a virus scanner, the previous
    // run's handle not yet closed) holds for a moment refuses to be replaced:
    // try again for about a second before giving up.
    DWORD error = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 1;
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) break;
        Sleep(50);
    }
    *reason = "cannot replace the file (system error " + std::to_string(error) + ")";
    return 0;
}

long processIdentifier() { return static_cast<long>(GetCurrentProcessId()); }

int isAbsentOrRegularFile(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

int holdPartialOutput(const std::string& path, int isFolder) {
    if (path.empty() || path.size() >= PARTIAL_PATH_BYTES) return -1;
    for (int slot = 0; slot < PARTIAL_SLOTS; ++slot) {
        PartialOutput* partial = &g_partials[slot];
        if (partial->held) continue;
        std::memcpy(partial->path, path.c_str(), path.size() + 1);
        partial->isFolder = isFolder;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        partial->held = 1;
        return slot;
    }
    return -1;
}

void releasePartialOutput(int slot) {
    if (slot < 0 || slot >= PARTIAL_SLOTS) return;
    g_partials[slot].held = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void removePartialOutputs() {
    for (int pass = 0; pass < 2; ++pass) {
        for (PartialOutput& partial : g_partials) {
            if (!partial.held || partial.isFolder != pass) continue;
            if (pass == 0) DeleteFileA(partial.path);
            else RemoveDirectoryA(partial.path);
        }
    }
}
