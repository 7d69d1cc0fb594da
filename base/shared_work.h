// The map sizes from which reading and conditioning share their loops among
// the import's workers. Below them the pool is never asked, so a small map
// is read and conditioned on the calling thread alone, allocation for
// allocation as without a pool: starting threads and handing out work costs
// more than such a map's whole pass.
#pragma once

#include <cstddef>
#include <cstdint>

// Samples of a GeoTIFF whose blocks are decoded by several threads.
constexpr uint64_t SHARED_DECODING_SAMPLES = uint64_t(1) << 18;
// Samples of a map normalised (and its holes given one value) in row bands.
constexpr uint64_t SHARED_CONDITIONING_SAMPLES = uint64_t(1) << 18;
// Samples of a binary raster whose rows are decoded (byte order, conversion,
// missing values, range) by several threads, a band of rows at a time, each
// band about this many bytes of the file.
constexpr uint64_t SHARED_CONVERSION_SAMPLES = uint64_t(1) << 18;
constexpr size_t SHARED_CONVERSION_BAND_BYTES = size_t(4) << 20;
