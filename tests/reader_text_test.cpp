// The readers' text conversions against what the standard formatted-input
// conversions ("%f", "%d") make of the same text: blanks skipped, one sign at
// most, the longest valid prefix, the field untouched when there is no number.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "elevation/readers.h"
#include "map_reading.h"
#include "test_support.h"

namespace {

constexpr double UNTOUCHED = 99.0;

TEST(TextConversions, OneSignAtMost) {
    struct Case {
        const char* name;
        const char* text;
        int isNumber;     // both conversions agree on whether a number is there
        double value;     // convertReal's, when isNumber
        size_t used;      // characters convertReal consumed
    } cases[] = {
        {"Minus", "-5", 1, -5, 2},
        {"Plus", "+5", 1, 5, 2},
        {"BlanksThenSign", " \t\r\n-0.5e1 x", 1, -5, 10},
        {"MinusInfinity", "-inf", 1, -INFINITY, 4},
        // A second sign makes no number, whichever the two signs are.
        {"DoubledMinus", "--5", 0, 0, 0},
        {"PlusMinus", "+-5", 0, 0, 0},
        {"MinusPlus", "-+5", 0, 0, 0},
        {"DoubledPlus", "++5", 0, 0, 0},
        {"DoubledMinusOnInfinity", "--inf", 0, 0, 0},
        {"BlankAfterSign", "- 5", 0, 0, 0},
        {"SignAlone", "-", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double real = UNTOUCHED;
        size_t used = 0;
        EXPECT_EQ(convertReal(c.text, &real, &used), c.isNumber);
        long long integer = 99;
        EXPECT_EQ(convertInteger(c.text, &integer), c.isNumber && std::isfinite(c.value) ? 1 : 0);
        if (c.isNumber) {
            EXPECT_EQ(real, c.value);
            EXPECT_EQ(used, c.used);
        } else {
            EXPECT_EQ(real, UNTOUCHED) << "the field must stay as it was";
            EXPECT_EQ(integer, 99) << "the field must stay as it was";
        }
    }
}

// Through a reader: a doubled sign among an ASCII grid's samples is no
// number (it read as 5 before), and a header value with one is left unread.
TEST(TextConversions, DoubledSignInAMap) {
    const std::string header = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\n";
    struct Case {
        const char* name;
        std::string text;
        int samples;
        float sizeX;  // when the samples were read
    } cases[] = {
        {"Signs", header + "cellsize 10\nnodata_value -9999\n-5 +5\n", 1, 10},
        {"DoubledSignSample", header + "cellsize 10\nnodata_value -9999\n--5 6\n", 0, 0},
        {"SignsCrossedSample", header + "cellsize 10\nnodata_value -9999\n6 +-5\n", 0, 0},
        // The cell size stays at its default of 1.
        {"DoubledSignCellSize", header + "cellsize --10\nnodata_value -9999\n1 2\n", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedMap map;
        map.load(writeTempFile(std::string(c.name) + ".asc", c.text));
        EXPECT_EQ(map.header, 1);
        EXPECT_EQ(map.samples, c.samples);
        if (c.samples) {
            EXPECT_EQ(map.grid.sizeX, c.sizeX);
        }
    }
}

}  // namespace
