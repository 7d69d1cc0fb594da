// Operating system calls of the command-line host on Linux: own location
// from /proc/self/exe, modules through dlopen. See platform.h.
#include "platform.h"

#if !defined(__linux__)
#error "platform_linux.cpp: /proc/self/exe and dlopen are Linux calls"
#endif

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

int executableDirectory(std::string* folder) {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return 0;
        if (static_cast<size_t>(length) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(length));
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
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return 0;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

size_t fileNameStart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

void prepareStandardOutput() {}

int standardErrorIsTerminal() { return isatty(STDERR_FILENO) ? 1 : 0; }
