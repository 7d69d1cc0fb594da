// The archives SRTM tiles come in, written with zlib for the tests that
// read them: the tile archive test and the allocation walk.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

// Deflated with zlib: raw for zip members, with gzip's wrapper (and the name
// it remembers, when given) for .gz.
inline std::vector<uint8_t> deflated(const std::vector<uint8_t>& data, bool gzip, const char* gzipName = nullptr) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, gzip ? 16 + MAX_WBITS : -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header header{};
    if (gzip && gzipName) {
        header.name = reinterpret_cast<Bytef*>(const_cast<char*>(gzipName));
        deflateSetHeader(&z, &header);
    }
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
