// Test helpers for the readers: one map read through both passes, the walk
// that fails every allocation of both passes in turn, and a builder of small
// binary files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "elevation/readers.h"
#include "base/memory.h"

// One map read through both passes; released with the object.
struct LoadedMap {
    ElevationGrid grid;
    int header = 0;
    int samples = 0;
    LoadedMap() { initElevationGrid(&grid); }
    ~LoadedMap() { releaseElevationGrid(&grid); }
    LoadedMap(const LoadedMap&) = delete;
    LoadedMap& operator=(const LoadedMap&) = delete;
    void load(const std::string& path) {
        header = readElevationHeader(path.c_str(), &grid);
        if (header) samples = readElevationSamples(path.c_str(), &grid);
    }
    std::vector<float> stored() const {
        if (!grid.raster || !grid.raster->samples) return {};
        return std::vector<float>(grid.raster->samples, grid.raster->samples + grid.sampleCount);
    }
};

// Two readings that must be the same map: samples bit for bit, range,
// missing samples and sizes.
inline void expectSameMap(const std::string& expected, const std::string& actual) {
    LoadedMap a, b;
    a.load(expected);
    b.load(actual);
    ASSERT_EQ(a.header + a.samples, 2) << elevationFailureReason(&a.grid);
    ASSERT_EQ(b.header + b.samples, 2) << elevationFailureReason(&b.grid);
    EXPECT_EQ(b.grid.width, a.grid.width);
    EXPECT_EQ(b.grid.height, a.grid.height);
    EXPECT_TRUE(b.stored() == a.stored()) << actual << " and " << expected << " hold other samples";
    EXPECT_EQ(b.grid.minElevation, a.grid.minElevation);
    EXPECT_EQ(b.grid.maxElevation, a.grid.maxElevation);
    EXPECT_EQ(b.grid.raster->hasNodata, a.grid.raster->hasNodata);
    EXPECT_EQ(b.grid.hasRealWorldSizes, a.grid.hasRealWorldSizes);
    EXPECT_EQ(b.grid.sizeX, a.grid.sizeX);
    EXPECT_EQ(b.grid.sizeZ, a.grid.sizeZ);
}

// Every allocation of both passes, made to fail in turn, fails the import
// without a leak (the sanitizer build reports leaks).
inline void expectAllocationFailuresFailCleanly(const std::string& path) {
    ElevationGrid grid;
    initElevationGrid(&grid);
    failAllocationAt(0);
    int header = readElevationHeader(path.c_str(), &grid);
    int samples = header ? readElevationSamples(path.c_str(), &grid) : 0;
    const long allocations = allocationsSince();
    releaseElevationGrid(&grid);
    ASSERT_EQ(header + samples, 2) << path;
    for (long n = 1; n <= allocations; ++n) {
        initElevationGrid(&grid);
        failAllocationAt(n);
        header = readElevationHeader(path.c_str(), &grid);
        samples = header ? readElevationSamples(path.c_str(), &grid) : 0;
        failAllocationAt(0);
        EXPECT_EQ(header && samples, 0) << path << " allocation " << n;
        releaseElevationGrid(&grid);
    }
}

// Bytes of a small binary file, appended in either byte order.
struct ByteBuilder {
    std::vector<uint8_t> v;
    ByteBuilder& text(const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    ByteBuilder& u8(uint8_t x) {
        v.push_back(x);
        return *this;
    }
    ByteBuilder& u16le(uint16_t x) { return u8(x & 0xFF).u8(x >> 8); }
    ByteBuilder& u16be(uint16_t x) { return u8(x >> 8).u8(x & 0xFF); }
    ByteBuilder& f32le(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return u16le(bits & 0xFFFF).u16le(bits >> 16);
    }
};
