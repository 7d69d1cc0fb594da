// Tiny elevation files for the activation tests, written byte by byte: raw
// floats (little-endian), SRTM tiles (16-bit big-endian) and plain grey maps.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

// A square raw float map, values row by row as the file holds them.
inline std::string writeR32(const std::string& name, const std::vector<float>& values) {
    std::string bytes;
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int k = 0; k < 4; ++k) bytes += static_cast<char>((bits >> (8 * k)) & 0xFF);
    }
    return writeTempFile(name, bytes);
}

// A square SRTM tile; the name decides whether it has real-world sizes.
inline std::string writeHgt(const std::string& name, const std::vector<int16_t>& values) {
    std::string bytes;
    for (int16_t v : values) {
        const uint16_t u = static_cast<uint16_t>(v);
        bytes += static_cast<char>(u >> 8);
        bytes += static_cast<char>(u & 0xFF);
    }
    return writeTempFile(name, bytes);
}

// A plain grey map; the first value listed is the file's top-left sample.
inline std::string writePgm(const std::string& name, uint32_t width, uint32_t height, uint32_t maxGrey,
                            const std::vector<uint32_t>& values) {
    std::string text = "P2\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
                       std::to_string(maxGrey) + "\n";
    for (size_t i = 0; i < values.size(); ++i) text += std::to_string(values[i]) + ((i + 1) % width ? " " : "\n");
    return writeTempFile(name, text);
}
