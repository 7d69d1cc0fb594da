// Vista DEM: no real file of the format could be found, so the test writes
// its own with an encoder built from the format's description (delta coding
// of 16-bit values, then literal and repeat runs), checks hand-packed rows
// byte for byte, the run-length classes, 16-bit wrap-around, rows starting
// afresh, and malformed or short files, which are bad files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "elevation/formats.h"
#include "base/memory.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void appendU16BE(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

// The delta stream of a row: the first value absolute, then one byte per
// value (+0..+127, -1..-127 as 256 - d), other steps as 128 and the value.
Bytes deltaStream(const std::vector<int16_t>& row) {
    Bytes out;
    appendU16BE(out, static_cast<uint16_t>(row[0]));
    for (size_t i = 1; i < row.size(); ++i) {
        int step = static_cast<int16_t>(static_cast<uint16_t>(row[i] - row[i - 1]));
        if (step >= 0 && step <= 127) {
            out.push_back(static_cast<uint8_t>(step));
        } else if (step >= -127 && step < 0) {
            out.push_back(static_cast<uint8_t>(256 + step));
        } else {
            out.push_back(128);
            appendU16BE(out, static_cast<uint16_t>(row[i]));
        }
    }
    return out;
}

// Runs: 2 to 129 equal bytes as a repeat run (header 257 - n), the rest in
// literal runs of up to 128 bytes (header n - 1). The headers are noted.
Bytes packRuns(const Bytes& bytes, Bytes* headers) {
    Bytes out;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t same = 1;
        while (i + same < bytes.size() && same < 129 && bytes[i + same] == bytes[i]) ++same;
        if (same >= 2) {
            out.push_back(static_cast<uint8_t>(257 - same));
            out.push_back(bytes[i]);
            headers->push_back(out[out.size() - 2]);
            i += same;
            continue;
        }
        size_t start = i, n = 0;
        while (i < bytes.size() && n < 128 && !(i + 1 < bytes.size() && bytes[i + 1] == bytes[i])) {
            ++i;
            ++n;
        }
        out.push_back(static_cast<uint8_t>(n - 1));
        headers->push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(start + n));
    }
    return out;
}

// A packed row as the file holds it: its length, then its runs.
Bytes packedRow(const Bytes& runs) {
    Bytes out;
    appendU16BE(out, static_cast<uint16_t>(runs.size()));
    out.insert(out.end(), runs.begin(), runs.end());
    return out;
}

std::string vistaFile(uint16_t width, uint16_t height, const Bytes& rows, char padding = ' ') {
    std::string file(2048, '\0');
    std::string id = "Vista DEM File";
    file.replace(0, id.size(), id);
    for (size_t i = id.size(); i < 40; ++i) file[i] = padding;
    file[138] = static_cast<char>(width >> 8);
    file[139] = static_cast<char>(width & 0xFF);
    file[142] = static_cast<char>(height >> 8);
    file[143] = static_cast<char>(height & 0xFF);
    return file + std::string(rows.begin(), rows.end());
}

// Encodes the rows with the test's own encoder.
std::string encodedFile(const std::vector<std::vector<int16_t>>& rows, Bytes* headers) {
    Bytes packed;
    for (const auto& row : rows) {
        Bytes one = packedRow(packRuns(deltaStream(row), headers));
        packed.insert(packed.end(), one.begin(), one.end());
    }
    return vistaFile(static_cast<uint16_t>(rows[0].size()), static_cast<uint16_t>(rows.size()), packed);
}

std::vector<float> flatten(const std::vector<std::vector<int16_t>>& rows) {
    std::vector<float> out;
    for (const auto& row : rows)
        for (int16_t v : row) out.push_back(v);
    return out;
}

TEST(VistaDem, HandPackedRows) {
    struct Case {
        const char* name;
        uint16_t width;
        Bytes rows;
        char padding;
        std::vector<float> stored;
    } cases[] = {
        // One literal run of 7 bytes: absolute 100, +1, -2, escape to 400.
        {"LiteralRunWithEscape", 4, {0x00, 0x08, 0x06, 0x00, 0x64, 0x01, 0xFE, 0x80, 0x01, 0x90}, ' ', {100, 101, 99, 400}},
        // Absolute 7, then a repeat run of four zero steps.
        {"RepeatRunOfZeroSteps", 5, {0x00, 0x05, 0x01, 0x00, 0x07, 0xFD, 0x00}, ' ', {7, 7, 7, 7, 7}},
        {"NegativeAbsolute", 1, {0x00, 0x03, 0x01, 0xFF, 0x38}, ' ', {-200}},
        {"NulPaddedName", 1, {0x00, 0x03, 0x01, 0x00, 0x05}, '\0', {5}},
        // 32767 + 1 wraps to -32768, and -32768 - 1 back to 32767.
        {"SixteenBitWrapAround", 3, {0x00, 0x05, 0x03, 0x7F, 0xFF, 0x01, 0xFF}, ' ', {32767, -32768, 32767}},
        // Unpacked bytes beyond the row's values are not read.
        {"SpareUnpackedBytes", 2, {0x00, 0x05, 0x03, 0x00, 0x01, 0x01, 0x09}, ' ', {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        map.load(writeTempFile(std::string(c.name) + ".dem", vistaFile(c.width, 1, c.rows, c.padding)));
        ASSERT_EQ(map.header, 1);
        ASSERT_EQ(map.samples, 1);
        EXPECT_EQ(map.grid.raster->format, static_cast<uint32_t>(FORMAT_VISTA_DEM));
        EXPECT_EQ(map.stored(), c.stored);
        EXPECT_EQ(map.grid.raster->hasNodata, 0);
    }
}

TEST(VistaDem, EncodedRowsReadBack) {
    auto steady = [](int16_t first, size_t count, int step) {
        std::vector<int16_t> row;
        for (size_t i = 0; i < count; ++i) row.push_back(static_cast<int16_t>(first + step * static_cast<int>(i)));
        return row;
    };
    std::vector<int16_t> zigzag;
    for (int i = 0; i < 129; ++i) zigzag.push_back(static_cast<int16_t>(i % 2 ? 3 : 1));
    struct Case {
        const char* name;
        std::vector<std::vector<int16_t>> rows;
        uint8_t runHeader;  // the run class the rows must exercise
    } cases[] = {
        {"RepeatOfTwo", {{5, 5, 5, 9}}, 255},
        {"RepeatOf128", {steady(40, 129, 0)}, 129},
        {"RepeatOf129", {steady(-40, 130, 0)}, 128},
        {"LongRepeatSplits", {steady(3, 301, 0)}, 128},
        {"LiteralOf128", {zigzag}, 127},
        {"StepsAtTheLimits", {{0, 127, 0, -128, 0, 128, 1, -126}}, 255},
        // Each row starts from its own absolute value.
        {"RowsStartAfresh", {{500, 510, 520}, {3, 2, 1}, {-7, -7, -7}}, 255},
        {"WrapAroundInRuns", {steady(32760, 20, 1)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes headers;
        LoadedMap map;
        map.load(writeTempFile(std::string(c.name) + ".dem", encodedFile(c.rows, &headers)));
        EXPECT_NE(std::find(headers.begin(), headers.end(), c.runHeader), headers.end());
        ASSERT_EQ(map.samples, 1);
        EXPECT_EQ(map.grid.width, c.rows[0].size());
        EXPECT_EQ(map.grid.height, c.rows.size());
        std::vector<float> expected = flatten(c.rows);
        EXPECT_EQ(map.stored(), expected);
        EXPECT_EQ(map.grid.minElevation, *std::min_element(expected.begin(), expected.end()));
        EXPECT_EQ(map.grid.maxElevation, *std::max_element(expected.begin(), expected.end()));
    }
}

TEST(VistaDem, FlatMapHasEqualRange) {
    Bytes headers;
    LoadedMap map;
    map.load(writeTempFile("flat.dem", encodedFile({{12, 12}, {12, 12}}, &headers)));
    ASSERT_EQ(map.samples, 1);
    EXPECT_EQ(map.grid.minElevation, 12.0f);
    EXPECT_EQ(map.grid.maxElevation, 12.0f);
}

TEST(VistaDem, MalformedRowsAreBadFiles) {
    Bytes tooLong;  // 509 repeat runs of 129 bytes: 65661 unpacked bytes
    for (int i = 0; i < 509; ++i) {
        tooLong.push_back(128);
        tooLong.push_back(0);
    }
    struct Case {
        const char* name;
        uint16_t width, height;
        Bytes rows;
    } cases[] = {
        {"EmptyPackedRow", 1, 1, {0x00, 0x00, 0x00, 0x00}},
        {"LiteralRunPastItsRow", 2, 1, {0x00, 0x03, 0x05, 0x00, 0x07}},
        {"RepeatRunWithoutItsByte", 3, 1, {0x00, 0x04, 0x01, 0x00, 0x07, 0xFD}},
        {"UnpacksBeyond65535Bytes", 2, 1, packedRow(tooLong)},
        {"UnpacksShortOfItsValues", 5, 1, {0x00, 0x05, 0x01, 0x00, 0x07, 0xFF, 0x00}},
        {"EscapeCutShort", 2, 1, {0x00, 0x05, 0x03, 0x00, 0x07, 0x80, 0x01}},
        {"FileEndsBeforeLastRow", 1, 2, {0x00, 0x03, 0x01, 0x00, 0x07, 0x00, 0x05, 0x01}},
        {"FileEndsInsideARow", 4, 1, {0x00, 0x08, 0x06, 0x00, 0x64}},
        {"FileEndsInsideALength", 1, 2, {0x00, 0x06, 0x04, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        map.load(writeTempFile(std::string(c.name) + ".dem", vistaFile(c.width, c.height, c.rows)));
        EXPECT_EQ(map.header, 1);
        EXPECT_EQ(map.samples, 0);
    }
}

// No prefix of a valid file reads as a whole map; one too short for its
// dimensions is not recognised.
TEST(VistaDem, EveryPrefixFails) {
    Bytes headers;
    const std::string whole = encodedFile({{1, 2, 300}, {-5, -5, -5}}, &headers);
    {
        LoadedMap map;
        map.load(writeTempFile("whole.dem", whole));
        ASSERT_EQ(map.samples, 1);
    }
    std::vector<size_t> lengths = {0, 39, 40, 139, 143, 144, 1000, 2047};
    for (size_t n = 2048; n < whole.size(); ++n) lengths.push_back(n);
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        LoadedMap map;
        map.load(writeTempFile("prefix.dem", whole.substr(0, n)));
        EXPECT_FALSE(map.header && map.samples);
        if (n >= 40 && n < 144) {
            EXPECT_EQ(map.header, 0);
        }
    }
}

TEST(VistaDem, EveryAllocationFailureFailsCleanly) {
    Bytes headers;
    expectAllocationFailuresFailCleanly(writeTempFile("alloc.dem", encodedFile({{1, 2}, {3, 4}}, &headers)));
}

}  // namespace
