// Operating system calls of the command-line host on Windows: own location
// from GetModuleFileName, modules through LoadLibraryEx. See platform.h.
//
// A module is loaded from the full path it was named by, never looked up
// along the DLL search path, and no system dialog may stop a headless run
// when a file is not a loadable DLL.
//
// Names inside the host are UTF-8 (main converts the UTF-16 command line),
// and every call here takes them to the system as UTF-16, so that a name in
// any script works whatever the ANSI code page. The writers open, remove
// and look at files with the C library's narrow calls (fopen, remove,
// stat): the link routes those through the __wrap_ functions at the end of
// this file, which do the same. A name that is not UTF-8 (only --module or
// a test can hand one over) is read in the ANSI code page, as the narrow
// calls themselves would. std::filesystem turns a narrow name into UTF-16
// through the C library's locale, not as UTF-8: the writers that use it
// (the .gltf writer's folder, the picture name in an .mtl) make their paths
// with u8path and read them back with generic_u8string instead.
#include "platform.h"
#include "partial_outputs.h"

#if !defined(_WIN32)
#error "platform_windows.cpp: Windows calls"
#endif

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// Arguments reach main as the user typed them, with no wildcard expansion by
// the C runtime: a file name is taken as it is, as on Linux.
extern "C" {
int _dowildcard = 0;
}

namespace {

PartialOutputSlots<wchar_t> g_partials;

int isSeparator(char c) { return c == '/' || c == '\\'; }

// The UTF-16 name the system takes for a name of the host: UTF-8 when the
// bytes are UTF-8, otherwise the ANSI code page. Answers 0 only when memory
// runs out (an empty name converts to an empty name).
int systemName(const char* name, std::wstring* wide) {
    const int length = static_cast<int>(std::strlen(name));
    UINT codePage = CP_UTF8;
    int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name, length, nullptr, 0);
    if (units == 0 && length > 0) {
        codePage = CP_ACP;
        units = MultiByteToWideChar(codePage, 0, name, length, nullptr, 0);
    }
    try {
        wide->assign(static_cast<size_t>(units), L'\0');
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (units > 0) MultiByteToWideChar(codePage, 0, name, length, &(*wide)[0], units);
    return 1;
}

// "error 126: The specified module could not be found", in UTF-8 like
// everything else the host prints.
std::string systemReason(DWORD code) {
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text / sizeof text[0], nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                          text[length - 1] == L'.'))
        --length;
    std::string reason = "error " + std::to_string(code);
    if (length == 0) return reason;
    text[length] = L'\0';
    return reason + ": " + utf8FromUtf16(text);
}

// The full path LoadLibraryEx is to take. A name without an extension gets a
// trailing '.', or Windows would load "name.dll" instead.
int libraryPath(const std::string& path, std::wstring* full) {
    std::wstring name;
    if (!systemName(path.c_str(), &name)) return 0;
    DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return 0;
    std::vector<wchar_t> buffer(needed + 1);
    DWORD length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0 || length >= buffer.size()) return 0;
    full->assign(buffer.data(), length);
    size_t start = full->find_last_of(L"/\\:");
    start = start == std::wstring::npos ? 0 : start + 1;
    if (full->find(L'.', start) == std::wstring::npos) full->push_back(L'.');
    return 1;
}

// Volume and file index: what tells two names of one file apart from two
// files (stat's inode number is always 0 here).
int fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    std::wstring name;
    if (!systemName(path.c_str(), &name)) return 0;
    HANDLE file = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    int known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

std::string utf8FromUtf16(const wchar_t* text) {
    // Flags 0: an unpaired surrogate becomes U+FFFD rather than failing.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return std::string();
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], bytes, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(bytes) - 1);  // the terminator
    return utf8;
}

std::string absolutePath(const std::string& path) {
    std::wstring wide;
    if (!systemName(path.c_str(), &wide)) return path;
    const DWORD units = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (units == 0) return path;
    std::wstring full(units, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), units, &full[0], nullptr);
    if (written == 0 || written >= units) return path;
    full.resize(written);
    return utf8FromUtf16(full.c_str());
}

int executableDirectory(std::string* folder) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return 0;
        if (length < buffer.size()) {
            std::string path = utf8FromUtf16(std::wstring(buffer.data(), length).c_str());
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
    std::wstring full;
    if (!libraryPath(path, &full)) {
        *reason = systemReason(GetLastError());
        return nullptr;
    }
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    // The module's own dependencies are looked for beside it first.
    HMODULE library = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
    std::wstring source, target;
    if (!systemName(from.c_str(), &source) || !systemName(to.c_str(), &target)) {
        *reason = "cannot replace the file: out of memory";
        return 0;
    }
    DWORD error = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 1;
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) break;
        Sleep(50);
    }
    *reason = "cannot replace the file (system error " + std::to_string(error) + ")";
    return 0;
}

long processIdentifier() { return static_cast<long>(GetCurrentProcessId()); }

void setEnvironmentValue(const char* name, const char* value) { _putenv_s(name, value); }

int isAbsentOrRegularFile(const std::string& path) {
    std::wstring name;
    if (!systemName(path.c_str(), &name)) return 0;
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

int holdPartialOutput(const std::string& path, int isFolder) {
    std::wstring name;
    if (path.empty() || !systemName(path.c_str(), &name)) return -1;
    return g_partials.hold(name.c_str(), name.size(), isFolder);
}

void releasePartialOutput(int slot) { g_partials.release(slot); }

void removePartialOutputs() {
    g_partials.removeAll([](const wchar_t* name) { DeleteFileW(name); },
                         [](const wchar_t* name) { RemoveDirectoryW(name); });
}

// ---- the C library's narrow file calls, by UTF-16 name ----------------------------
//
// cli/CMakeLists.txt links with --wrap for each of these: every call of
// fopen, remove and stat in the host reaches the __wrap_ function instead of
// the C library's narrow one. An ASCII name gives the same file either way;
// the wide call is taken for every name all the same, so that there is one
// road.

extern "C" {
FILE* __wrap_fopen(const char* name, const char* mode) {
    std::wstring wideName, wideMode;
    if (!systemName(name, &wideName) || !systemName(mode, &wideMode)) {
        errno = ENOMEM;
        return nullptr;
    }
    return _wfopen(wideName.c_str(), wideMode.c_str());
}

int __wrap_remove(const char* name) {
    std::wstring wideName;
    if (!systemName(name, &wideName)) {
        errno = ENOMEM;
        return -1;
    }
    return _wremove(wideName.c_str());
}

int __wrap_stat(const char* name, struct stat* info) {
    std::wstring wideName;
    if (!systemName(name, &wideName)) {
        errno = ENOMEM;
        return -1;
    }
    // The C library's wstat: the same record, and the same handling of a
    // trailing separator, as its stat.
    return wstat(wideName.c_str(), info);
}
}
