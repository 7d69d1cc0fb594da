// Operating system calls of the command-line host on Linux: own location
// from /proc/self/exe, modules through dlopen. See platform.h.
#include "platform.h"
#include "partial_outputs.h"

#if !defined(__linux__)
#error "platform_linux.cpp: /proc/self/exe and dlopen are Linux calls"
#endif

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// At namespace scope because removePartialOutputs takes no argument and must find the held names
// from inside a signal handler.
PartialOutputSlots<char> g_partials;

}  // namespace

int executableDirectory(std::string* folder) {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return 0;
        // readlink cuts a long path without an error and adds no terminator, so a result that
        // fills the buffer counts as cut, and the string is built from the length.
        if (static_cast<size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(length));
            // For "/opt/tool/app" the last slash is at 9, and the folder becomes "/opt/tool".
            size_t slash = path.rfind('/');
            if (slash == std::string::npos) return 0;
            *folder = path.substr(0, slash);
            return 1;
        }
        buffer.resize(buffer.size() * 2);  // the link may have been cut: try again with room
    }
}

void* openLibrary(const std::string& path, std::string* reason) {
    // RTLD_LOCAL keeps one module's symbols from answering for another's.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror may answer null, and a std::string must not be assigned from a null pointer.
        const char* why = dlerror();
        *reason = why ? why : "cannot be loaded";
    }
    return library;
}

void* librarySymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) {
    if (library) dlclose(library);
}

int isSameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    // stat follows symbolic links, so a link and the file it leads to count as the same.
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return 0;
    // Inode numbers are unique only within one file system, hence the device is compared too.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    // Given no buffer, getcwd allocates one of the needed size, which must be freed here.
    char* folder = getcwd(nullptr, 0);
    if (!folder) return path;
    std::string full = std::string(folder) + "/" + path;
    std::free(folder);
    return full;
}

size_t fileNameStart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

void prepareStandardOutput() {}

int standardErrorIsTerminal() { return isatty(STDERR_FILENO) ? 1 : 0; }

std::string outputTarget(const std::string& path) {
    std::string target = path;
    // A bounded walk: a loop of links ends here like the system's own limit.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        // lstat looks at the link itself where stat would follow it. A name that does not exist
        // ends the walk, so a dangling link yields the name it points to.
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        // Some file systems report size 0 for a link, so the buffer never goes below 4096; the
        // extra byte lets a complete read be told from a cut one.
        std::vector<char> buffer(static_cast<size_t>(info.st_size) + 1 > 4096 ? static_cast<size_t>(info.st_size) + 1 : 4096);
        ssize_t length = readlink(target.c_str(), buffer.data(), buffer.size());
        if (length < 0 || static_cast<size_t>(length) >= buffer.size()) break;
        std::string link(buffer.data(), static_cast<size_t>(length));
        size_t slash = target.rfind('/');
        // A relative link counts from the folder of the link, not the current one: "out/a.stl"
        // leading to "b.stl" gives "out/b.stl".
        target = (link[0] == '/' || slash == std::string::npos) ? link : target.substr(0, slash + 1) + link;
    }
    return target;
}

int replaceFile(const std::string& from, const std::string& to, std::string* reason) {
    // rename replaces the target in one step but fails across file systems, so both names must lie
    // on the same one.
    if (std::rename(from.c_str(), to.c_str()) == 0) return 1;
    *reason = std::strerror(errno);
    return 0;
}

long processIdentifier() { return static_cast<long>(getpid()); }

void setEnvironmentValue(const char* name, const char* value) { setenv(name, value, 1); }

int isAbsentOrRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

int holdPartialOutput(const std::string& path, int isFolder) {
    return g_partials.hold(path.c_str(), path.size(), isFolder);
}

void releasePartialOutput(int slot) { g_partials.release(slot); }

void removePartialOutputs() {
    // unlink and rmdir are both async-signal-safe, and rmdir refuses a folder that still has
    // entries.
    g_partials.removeAll([](const char* name) { unlink(name); }, [](const char* name) { rmdir(name); });
}
