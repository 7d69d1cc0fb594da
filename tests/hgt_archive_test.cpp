// SRTM tiles in the archives users download: .hgt.zip (one member) and
// .hgt.gz, read as the tile inside, and every archive that could make the
// module inflate more than a tile, or something else, refused with its reason.
// The archives are written here with zlib's deflate and a small zip writer.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive_files.h"
#include "elevation/formats.h"
#include "map_files.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

void putLE(Bytes* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct ZipMember {
    std::string name;
    Bytes data;
    bool stored;
    uint64_t declaredSize;  // 0: the data's own size
};

// A zip as NASA's downloads are: local headers, the central directory, its end.
Bytes zipOf(const std::vector<ZipMember>& members) {
    Bytes out, directory;
    for (const ZipMember& m : members) {
        const Bytes body = m.stored ? m.data : deflated(m.data, false);
        const uint32_t crc = static_cast<uint32_t>(crc32(0, m.data.data(), static_cast<uInt>(m.data.size())));
        const uint64_t size = m.declaredSize ? m.declaredSize : m.data.size();
        const uint64_t offset = out.size();
        auto common = [&](Bytes* b) {
            putLE(b, 20, 2);                    // version needed
            putLE(b, 0, 2);                     // flags
            putLE(b, m.stored ? 0 : 8, 2);      // method
            putLE(b, 0, 2);                     // time
            putLE(b, 0x21, 2);                  // date: 1980-01-01
            putLE(b, crc, 4);
            putLE(b, body.size(), 4);
            putLE(b, size, 4);
            putLE(b, m.name.size(), 2);
            putLE(b, 0, 2);                     // extra field
        };
        putLE(&out, 0x04034b50, 4);
        common(&out);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), body.begin(), body.end());
        putLE(&directory, 0x02014b50, 4);
        putLE(&directory, 20, 2);  // version made by
        common(&directory);
        putLE(&directory, 0, 2);   // comment
        putLE(&directory, 0, 2);   // disk
        putLE(&directory, 0, 2);   // internal attributes
        putLE(&directory, 0, 4);   // external attributes
        putLE(&directory, offset, 4);
        directory.insert(directory.end(), m.name.begin(), m.name.end());
    }
    const uint64_t directoryAt = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    putLE(&out, 0x06054b50, 4);
    putLE(&out, 0, 2);
    putLE(&out, 0, 2);
    putLE(&out, members.size(), 2);
    putLE(&out, members.size(), 2);
    putLE(&out, directory.size(), 4);
    putLE(&out, directoryAt, 4);
    putLE(&out, 0, 2);
    return out;
}

// A tile of n x n 16-bit big-endian samples, with one void.
Bytes tileOf(uint32_t n) {
    Bytes out;
    for (uint32_t i = 0; i < n * n; ++i) {
        const int16_t value = i == n + 1 ? int16_t(-32768) : int16_t(100 + 7 * i);
        out.push_back(static_cast<uint8_t>(uint16_t(value) >> 8));
        out.push_back(static_cast<uint8_t>(uint16_t(value) & 0xFF));
    }
    return out;
}

std::string writeBytes(const std::string& name, const Bytes& bytes) { return writeTempFile(name, bytes); }

TEST(HgtArchive, ReadAsTheTileInside) {
    const Bytes tile = tileOf(21);
    LoadedMap plain;
    plain.load(writeBytes("N45W122.hgt", tile));
    ASSERT_EQ(plain.header + plain.samples, 2);
    const Bytes gzipTwice = [&] {
        Bytes both = deflated(tile, true, "N45W122.hgt");
        const Bytes second = deflated(tile, true);
        both.insert(both.end(), second.begin(), second.end());
        return both;
    }();
    struct Case {
        const char* name;
        std::string file;
        Bytes bytes;
        int header, samples;
        const char* reason;  // how the reason goes on after "<file>: ", when refused
        bool realSizes;
    } cases[] = {
        {"NasaZip", "N45W122.SRTMGL1.hgt.zip", zipOf({{"N45W122.hgt", tile, false, 0}}), 1, 1, nullptr, true},
        {"StoredZip", "N45W122.hgt.zip", zipOf({{"N45W122.hgt", tile, true, 0}}), 1, 1, nullptr, true},
        // The tile name inside names the tile when the archive's own does not.
        {"ZipNamedInside", "download.HGT.ZIP", zipOf({{"N45W122.hgt", tile, false, 0}}), 1, 1, nullptr, true},
        {"GzipRemembersTheName", "download.hgt.gz", deflated(tile, true, "N45W122.hgt"), 1, 1, nullptr, true},
        {"GzipWithoutAName", "N45W122.hgt.gz", deflated(tile, true), 1, 1, nullptr, true},
        {"NoTileNameAnywhere", "download.hgt.gz", deflated(tile, true), 1, 1, nullptr, false},
        // Refused.
        {"TwoMembers", "N45W122.hgt.zip", zipOf({{"N45W122.hgt", tile, false, 0}, {"readme.txt", {'x'}, true, 0}}), 0,
         0, "holds 2 files; a tile's zip holds one .hgt", false},
        {"NotATileInside", "N45W122.hgt.zip", zipOf({{"N45W122.tif", tile, false, 0}}), 0, 0,
         "holds N45W122.tif, not an .hgt tile", false},
        {"ZipBomb", "N45W122.hgt.zip", zipOf({{"N45W122.hgt", tile, false, uint64_t(2) * 40001 * 40001}}), 0, 0,
         "its tile says it inflates to 3,200,160,002 bytes, more than", false},
        {"ZipSaysMoreThanItHolds", "N45W122.hgt.zip", zipOf({{"N45W122.hgt", tile, false, 2 * 23 * 23}}), 1, 0,
         "its tile inflates to 882 bytes where the zip says 1,058", false},
        // minizip stops at the size the zip declares; the check value tells.
        {"ZipSaysLessThanItHolds", "N45W122.hgt.zip", zipOf({{"N45W122.hgt", tile, false, 2 * 19 * 19}}), 1, 0,
         "its tile fails the zip's check value", false},
        {"ZipNotSquare", "N45W122.hgt.zip", zipOf({{"N45W122.hgt", Bytes(tile.begin(), tile.end() - 2), false, 0}}),
         1, 0, "880 bytes: not a square tile of 16-bit samples", false},
        {"GzipSecondMember", "N45W122.hgt.gz", gzipTwice, 1, 0, "holds more after its tile", false},
        {"GzipCutShort", "N45W122.hgt.gz",
         [&] {
             Bytes cut = deflated(tile, true);
             cut.erase(cut.begin() + cut.size() / 2, cut.end() - 8);
             return cut;
         }(),
         1, 0, "its tile cannot be inflated (cut short or damaged)", false},
        {"NotAZip", "N45W122.hgt.zip", tile, 0, 0, "not a zip archive that can be read", false},
        {"EmptyGzip", "N45W122.hgt.gz", {}, 0, 0, "too short for a .gz", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        map.load(writeBytes(std::string(c.name) + "-" + c.file, c.bytes));
        EXPECT_EQ(map.header, c.header);
        EXPECT_EQ(map.samples, c.samples);
        if (c.reason) {
            EXPECT_NE(std::string(map.grid.failureReason).find(c.reason), std::string::npos) << map.grid.failureReason;
            continue;
        }
        EXPECT_EQ(map.grid.raster->format, uint32_t(FORMAT_HGT_ARCHIVE));
        EXPECT_EQ(map.stored(), plain.stored());
        EXPECT_EQ(map.grid.raster->hasNodata, 1);
        EXPECT_EQ(map.grid.hasRealWorldSizes, c.realSizes ? 1 : 0);
        if (c.realSizes) {
            EXPECT_EQ(map.grid.sizeX, plain.grid.sizeX);
            EXPECT_EQ(map.grid.sizeZ, plain.grid.sizeZ);
        }
    }
}

// Every allocation of both passes, made to fail in turn, fails the reading
// without a leak.
TEST(HgtArchive, EveryAllocationFailureFailsCleanly) {
    expectAllocationFailuresFailCleanly(writeBytes("N45W122.hgt.gz", deflated(tileOf(5), true)));
    expectAllocationFailuresFailCleanly(writeBytes("N45W122.hgt.zip", zipOf({{"N45W122.hgt", tileOf(5), false, 0}})));
}

}  // namespace
