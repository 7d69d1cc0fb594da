// The ending of a file name, which chooses the format an output is written in.
#pragma once

#include <string>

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
