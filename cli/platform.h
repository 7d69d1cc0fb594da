// The few things the command-line host needs from the operating system:
// where its own executable lies, loading a module and one of its symbols,
// whether two paths name one file, where a path's file name starts,
// whether standard error is a terminal, and standard output that passes
// bytes through unchanged.
//
// Two variants behind these declarations: platform_linux.cpp (dlopen,
// /proc/self/exe) and platform_windows.cpp (LoadLibrary, GetModuleFileName);
// the build compiles the one for its target. Paths are UTF-8 byte strings on
// both systems (on Linux whatever bytes the file system holds); the Windows
// variant hands them to the system as UTF-16.
#pragma once

#include <cstddef>
#include <string>

#if defined(_WIN32)
// The UTF-8 form of a UTF-16 text such as a Windows argument; an unpaired
// surrogate becomes U+FFFD.
std::string utf8FromUtf16(const wchar_t* text);
#endif

// The folder holding the running executable, without a trailing separator.
// Answers 0 when the system will not say.
int executableDirectory(std::string* folder);

// Loads a shared library; on failure answers nullptr and the system's reason.
void* openLibrary(const std::string& path, std::string* reason);
// The address of an exported symbol, or nullptr.
void* librarySymbol(void* library, const char* name);
void closeLibrary(void* library);

// 1 when both paths exist and name the same file.
int isSameFile(const std::string& a, const std::string& b);

// The path from the file system's root: as given when it is absolute, else
// from the current folder ("." and ".." steps left as they are).
std::string absolutePath(const std::string& path);

// Where the file name part of path begins: just after its last separator
// ('/', and on Windows also '\' and a drive's ':'), 0 when it has none.
size_t fileNameStart(const std::string& path);

// The file that writing to path would change: symbolic links followed to
// their end (even when it does not exist yet); path itself where there are
// none, or on systems without them.
std::string outputTarget(const std::string& path);
// 1 when path names no file yet, or a regular file (not a device, a pipe or a
// folder: those are written in place, never replaced).
int isAbsentOrRegularFile(const std::string& path);
// Moves from over to, replacing what was there, as one step where the system
// allows. Answers 0 with the system's reason on failure.
int replaceFile(const std::string& from, const std::string& to, std::string* reason);
// This process's identifier, for names of temporary files.
long processIdentifier();
// Sets a variable of this process's environment, where a module loaded later
// reads it (getenv of the same C runtime).
void setEnvironmentValue(const char* name, const char* value);

// Partial outputs a signal can still remove: a signal that ends the process
// (a second Ctrl-C, SIGTERM, SIGHUP) cannot run the writer's own clean-up,
// so each new file or folder is named here before it is created and
// released once it was moved into place or removed. The names live in
// static buffers, so that removePartialOutputs may run inside a signal
// handler. holdPartialOutput answers a slot, or -1 when the name is too long
// or every slot is taken (then only the writer itself removes it).
int holdPartialOutput(const std::string& path, int isFolder);
void releasePartialOutput(int slot);
// Removes every held name: files first, then folders (empty by then).
// Async-signal-safe: system calls on static buffers, no allocation.
void removePartialOutputs();

// 1 when standard error is a terminal (a progress bar is then drawn there).
int standardErrorIsTerminal();

// Standard output as bytes: no line-end translation on Windows, so a --json
// summary reads the same on every system. Call before anything is written.
void prepareStandardOutput();
