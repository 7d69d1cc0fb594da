// The ending of a file name, which chooses the format an output is written in,
// and the name without it, which default outputs are named after.
#pragma once

#include <string>

#include "platform.h"

// From the last dot of the file name (not of a folder), lower-cased ASCII
// (".tif"), or "" when the name has no dot.
inline std::string lowerEnding(const std::string& path) {
#if defined(_WIN32)
    const size_t separator = path.find_last_of("/\\:");
#else
    const size_t separator = path.rfind('/');
#endif
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return "";
    std::string ending = path.substr(dot);
    for (char& c : ending)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ending;
}

// The file name without its folder and its last ending ("N45W122" of
// "tiles/N45W122.hgt"); a name whose only dot starts it keeps it.
inline std::string fileBaseName(const std::string& path) {
    std::string name = path.substr(fileNameStart(path));
    size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}
