// Tiny elevation files for the activation tests, written byte by byte: raw
// floats (little-endian), SRTM tiles (16-bit big-endian) and plain grey maps;
// a raw float map with a hole, and its samples as an import conditions them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "elevation/condition.h"
#include "elevation/formats.h"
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

// A Terragen terrain of columns x rows 16-bit heights (XPTS, YPTS, ALTW with
// the given height scale and base 0), rows as the file holds them: south first.
inline std::string writeTerragen(const std::string& name, int columns, int rows, int heightScale,
                                 const std::vector<int>& heights) {
    std::string bytes = "TERRAGENTERRAIN ";
    auto u16 = [&bytes](int value) {
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>((value >> 8) & 0xFF);
    };
    bytes += "XPTS";
    u16(columns);
    u16(0);
    bytes += "YPTS";
    u16(rows);
    u16(0);
    bytes += "ALTW";
    u16(heightScale);
    u16(0);
    for (int value : heights) u16(value);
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

// An 8 x 8 raw float map: a slope with a bump, and a 3 x 3 hole (NaN, so
// missing) off its centre, whose rim mean and smooth fill differ.
inline std::string writeMapWithHole(const std::string& name) {
    std::vector<float> values(64);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool hole = x >= 2 && x <= 4 && y >= 3 && y <= 5;
            values[size_t(y) * 8 + size_t(x)] = hole ? std::nanf("") : 0.05f * float(x + 2 * y) + 0.1f * float((x * y) % 3);
        }
    }
    return writeR32(name, values);
}

// The samples of a map as the imports leave them after the panel (stored
// row 0 first): normalised, holes filled with the rim mean or smoothly.
inline std::vector<float> conditionedSamples(const std::string& path, int32_t fill) {
    ElevationGrid grid;
    initElevationGrid(&grid);
    std::vector<float> samples;
    if (readElevationHeader(path.c_str(), &grid) && readElevationSamples(path.c_str(), &grid)) {
        normalizeSamples(&grid);
        fillHoles(&grid, fill, 0.0);
        samples.assign(grid.raster->samples, grid.raster->samples + grid.sampleCount);
    }
    releaseElevationGrid(&grid);
    return samples;
}
