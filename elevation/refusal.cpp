// Why a file was refused: the one line a reading leaves in the grid.
//
// Readers say what the file holds against what it should ("the header says
// 60,000 x 60,000 samples but the file holds 17 bytes"); the dispatch puts the
// file's name in front when the pass ends, or gives a plainer reason where the
// reader said nothing. The text is formatted into the grid's own buffer, never
// allocated: a refusal for want of memory must still be able to say so. Counts
// are written with grouped digits by hand and no real number is formatted, so
// the line reads the same in every locale.
#include <cstdarg>
#include <initializer_list>
#include <cstdio>
#include <cstring>

#include "refusal.h"

const char* baseNameOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return *name ? name : path;
}

GroupedNumber groupedNumber(uint64_t n) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    GroupedNumber out;
    size_t k = 0;
    for (int i = count - 1; i >= 0; --i) {
        out.text[k++] = digits[i];
        if (i > 0 && i % 3 == 0) out.text[k++] = ',';
    }
    out.text[k] = '\0';
    return out;
}

int refuseElevationFile(ElevationGrid* grid, const char* format, ...) {
    if (grid->failureReason[0]) return 0;
    va_list args;
    va_start(args, format);
    std::vsnprintf(grid->failureReason, sizeof grid->failureReason, format, args);
    va_end(args);
    return 0;
}

int nameElevationFailure(ElevationGrid* grid, const char* path, const char* fallback, const ByteStream* s) {
    if (!grid->failureReason[0]) {
        if (s && s->message) {
            refuseElevationFile(grid, "%s: %s", fallback, s->message);
        } else {
            refuseElevationFile(grid, "%s", fallback);
        }
    }
    // Name, then reason, cut to the buffer (a name may be long).
    char reason[FAILURE_REASON_CAP];
    std::memcpy(reason, grid->failureReason, sizeof reason);
    size_t length = 0;
    for (const char* part : {path ? baseNameOf(path) : "(no name)", ": ", static_cast<const char*>(reason)}) {
        for (; *part && length + 1 < sizeof grid->failureReason; ++part) grid->failureReason[length++] = *part;
    }
    grid->failureReason[length] = '\0';
    return 0;
}

const char* elevationFailureReason(const ElevationGrid* grid) {
    return grid->failureReason[0] ? grid->failureReason : nullptr;
}
