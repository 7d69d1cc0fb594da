// The few things the command-line host needs from the operating system:
// where its own executable lies, and loading a module and one of its symbols.
//
// Linux only for now (dlopen, /proc/self/exe); a Windows build puts
// GetModuleFileName, LoadLibrary and GetProcAddress behind the same four
// functions.
#pragma once

#include <string>

// The folder holding the running executable, without a trailing separator.
// Answers 0 when the system will not say.
int executableDirectory(std::string* folder);

// Loads a shared library; on failure answers nullptr and the system's reason.
void* openLibrary(const std::string& path, std::string* reason);
// The address of an exported symbol, or nullptr.
void* librarySymbol(void* library, const char* name);
void closeLibrary(void* library);
