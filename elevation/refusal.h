// Refusals (refusal.cpp): how a reading says why it refused its file, and
// the two small text helpers every such line uses. Apart from readers.h so
// that the sample rows (sample_rows.h) can refuse a file without including
// the readers' hub that includes them.
#pragma once

#include <cstdint>

#include "grid.h"
#include "stream.h"

// A reading that refuses its file leaves one line in grid->failureReason: the
// file's name, then what it holds against what it should. The first reason
// noted in a reading wins. A file recognised by the header pass but found
// damaged there (a square tile whose length is no square) answers 1 with no
// samples (0 x 0) and its reason noted; the sample pass then refuses it as a
// bad file without allocating anything.

#if defined(__GNUC__)
#define TERRAVANE_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TERRAVANE_PRINTF(f, a)
#endif

// Notes why the file is refused, unless a reason is noted already, and
// answers 0: `return refuseElevationFile(grid, ...)`. A breakpoint here
// catches every refusal that says why. Counts go in as "%s" of groupedNumber
// (or "%u"): no real numbers, so the line is the same in every locale.
int refuseElevationFile(ElevationGrid* grid, const char* format, ...) TERRAVANE_PRINTF(2, 3);

// Puts the file's base name in front of the noted reason; where none was
// noted, the reason is the fallback, followed by the stream's own message
// when it has one. Answers 0.
int nameElevationFailure(ElevationGrid* grid, const char* path, const char* fallback, const ByteStream* s);

// A count with its digits in groups of three: 2884802 is "2,884,802".
struct GroupedNumber {
    char text[32];
};
GroupedNumber groupedNumber(uint64_t n);

// The part of a path after its last folder separator (either kind: the module
// runs on Windows), or the whole path when nothing follows the separator.
const char* baseNameOf(const char* path);
