// Deterministic synthetic terrain for the example map, the benchmarks and the
// mesher tests: fractal value noise (several octaves of smoothly interpolated
// lattice noise from an integer hash), the same on every machine for the same
// seed. Heights are metres, roughly baseMetres .. baseMetres + reliefMetres.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct TerrainRecipe {
    uint32_t width = 257;
    uint32_t height = 257;
    uint32_t seed = 1;
    int octaves = 7;
    float baseMetres = 200.0f;
    float reliefMetres = 1800.0f;
    float featureCells = 64.0f;  // wavelength of the coarsest octave, in cells
};

inline uint32_t terrainHash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

inline float terrainLattice(int32_t x, int32_t y, uint32_t seed) {
    return static_cast<float>(terrainHash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) & 0xFFFFFF) /
           16777215.0f;
}

inline float terrainNoise(float x, float y, uint32_t seed) {
    float fx = std::floor(x), fy = std::floor(y);
    int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    float a = terrainLattice(ix, iy, seed), b = terrainLattice(ix + 1, iy, seed);
    float c = terrainLattice(ix, iy + 1, seed), d = terrainLattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) * (1.0f - ty) + (c + (d - c) * tx) * ty;
}

// Row-major heights, width * height values.
inline std::vector<float> generateTerrain(const TerrainRecipe& recipe) {
    std::vector<float> heights(static_cast<size_t>(recipe.width) * recipe.height);
    for (uint32_t r = 0; r < recipe.height; ++r) {
        for (uint32_t c = 0; c < recipe.width; ++c) {
            float sum = 0.0f, amplitude = 1.0f, norm = 0.0f;
            float frequency = 1.0f / recipe.featureCells;
            for (int o = 0; o < recipe.octaves; ++o) {
                sum += amplitude * terrainNoise(c * frequency, r * frequency, recipe.seed + 977u * o);
                norm += amplitude;
                amplitude *= 0.5f;
                frequency *= 2.0f;
            }
            float v = sum / norm;          // 0..1, clustered around 0.5
            v = v * v * (3.0f - 2.0f * v);  // sharpen valleys and ridges a little
            heights[static_cast<size_t>(r) * recipe.width + c] = recipe.baseMetres + recipe.reliefMetres * v;
        }
    }
    return heights;
}

// Big-endian signed 16-bit samples, rows as given (the first row is the
// file's first, the northern row): an SRTM HGT file's bytes.
inline std::vector<uint8_t> encodeHgt(const std::vector<float>& heights) {
    std::vector<uint8_t> bytes(heights.size() * 2);
    for (size_t i = 0; i < heights.size(); ++i) {
        int16_t v = static_cast<int16_t>(std::lround(heights[i]));
        bytes[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
    }
    return bytes;
}
