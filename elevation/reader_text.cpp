// The readers' text primitives: line input, locale-free conversions, the
// number tokens of each text format, fixed fields, key lines and the parsers
// of key values.
#include "reader_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// A hexadecimal digit's value in either case, or 99 for any other character,
// so that `digitValue(c) < base` tests a digit of any base up to 16.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 99;
}

// What the conversions take before the digits: blanks, then one sign.
const char* skipBlanksAndSign(const char* text, int* negative) {
    const char* p = text;
    while (*p && isTextSpace(*p)) ++p;
    if (*p == '+' || *p == '-') {
        *negative = *p == '-';
        ++p;
    }
    return p;
}

// Skips a grey-map comment from just after its '#'; answers the character
// that ended it (a line end), or -1 at the end of the file.
int skipPgmComment(ByteStream* s) {
    int c = nextByte(s);
    while (c >= 0 && c != '\n' && c != '\r') c = nextByte(s);
    return c;
}

}  // namespace

int startsWithWord(const char* text, const char* word) {
    for (; *word; ++word, ++text) {
        if (upperAscii(*text) != *word) return 0;
    }
    return 1;
}

int endsWithLowerCase(const char* text, const char* ending) {
    const size_t length = std::strlen(text), tail = std::strlen(ending);
    if (length < tail) return 0;
    for (size_t i = 0; i < tail; ++i)
        if (lowerAscii(text[length - tail + i]) != ending[i]) return 0;
    return 1;
}

int startsWithText(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// --- Lines and conversions ---------------------------------------------------------

int readLine(ByteStream* s, char* buf, size_t cap) {
    if (cap == 0) return -1;
    buf[0] = '\0';
    int c = nextByte(s);
    if (c < 0) return -1;
    size_t n = 0;
    while (c >= 0 && c != '\n' && c != '\r') {
        if (n + 1 < cap) buf[n++] = static_cast<char>(c);
        c = nextByte(s);
    }
    if (c == '\r' && peekByte(s) == '\n') nextByte(s);
    buf[n] = '\0';
    return static_cast<int>(n);
}

int convertReal(const char* text, double* out, size_t* used) {
    int negative = 0;
    const char* p = skipBlanksAndSign(text, &negative);
    // from_chars takes a '-' of its own: after our sign it would read a
    // second one, which the standard conversions refuse.
    if (*p == '+' || *p == '-') return 0;
    // from_chars takes neither '+' nor the special words in every spelling;
    // handle the sign ourselves and read the magnitude.
    const char* endOfText = p + std::strlen(p);
    double magnitude = 0.0;
    auto result = std::from_chars(p, endOfText, magnitude, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Denormal underflow or overflow: keep what strtod would give.
        size_t n = static_cast<size_t>(result.ptr - p);
        char digits[128];
        if (n >= sizeof digits) n = sizeof digits - 1;
        std::memcpy(digits, p, n);
        digits[n] = '\0';
        int exponentSign = 1;
        const char* e = std::strpbrk(digits, "eE");
        if (e && e[1] == '-') exponentSign = -1;
        magnitude = exponentSign < 0 ? 0.0 : HUGE_VAL;
    } else if (result.ec != std::errc()) {
        return 0;
    }
    *out = negative ? -magnitude : magnitude;
    if (used) *used = static_cast<size_t>(result.ptr - text);
    return 1;
}

int convertInteger(const char* text, long long* out, size_t* used) {
    int negative = 0;
    const char* p = skipBlanksAndSign(text, &negative);
    if (*p < '0' || *p > '9') return 0;
    unsigned long long value = 0;
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    int saturated = 0;
    while (*p >= '0' && *p <= '9') {
        unsigned digit = static_cast<unsigned>(*p - '0');
        if (!saturated && value > (limit - digit) / 10) saturated = 1;
        if (!saturated) value = value * 10 + digit;
        ++p;
    }
    if (saturated) value = limit;
    *out = negative ? static_cast<long long>(0 - value) : static_cast<long long>(value);
    if (used) *used = static_cast<size_t>(p - text);
    return 1;
}

// --- Tokens and fixed fields ---------------------------------------------------------

int readTextNumber(ByteStream* s, double* value) {
    char word[TEXT_NUMBER_CAP];
    int c = nextByte(s);
    while (isTextSpace(c)) c = nextByte(s);
    if (c < 0) return streamFail(s, "text ends before its last number");
    size_t n = 0;
    while (c >= 0 && !isTextSpace(c)) {
        if (n + 1 >= sizeof word) return streamFail(s, "number too long");
        word[n++] = static_cast<char>(c);
        c = nextByte(s);
    }
    word[n] = '\0';
    size_t used = 0;
    if (!convertReal(word, value, &used) || used != n) return streamFail(s, "not a number");
    return 1;
}

int readPgmNumber(ByteStream* s, int* ok) {
    // Blanks and comments before the number; a '#' starts a comment only
    // where a number could begin.
    int c = nextByte(s);
    while (c == '#' || isLineBlank(c)) c = c == '#' ? skipPgmComment(s) : nextByte(s);
    if (c < 0) {
        *ok = 0;
        return 0;
    }
    // A longer number is cut to its first 63 characters.
    char text[TEXT_NUMBER_CAP];
    size_t length = 0;
    // The blank that ends the number is consumed with it: binary grey
    // samples start right after it.
    while (c >= 0 && !isLineBlank(c)) {
        if (length + 1 < sizeof text) text[length++] = static_cast<char>(c);
        c = nextByte(s);
    }
    text[length] = '\0';
    long long value = 0;  // no digits: 0, as the standard conversion answers
    convertInteger(text, &value);
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    *ok = 1;
    return static_cast<int>(value);
}

int readDemReal(ByteStream* s, double* value) {
    int c = nextByte(s);
    while (isDemRealEnd(c) || c == '!') c = nextByte(s);
    if (c < 0) return streamFail(s, "file ends before a number");
    char text[TEXT_NUMBER_CAP];
    size_t n = 0;
    text[n++] = c == 'D' ? 'E' : static_cast<char>(c);
    for (;;) {
        c = peekByte(s);
        if (c < 0) break;
        if (isDemRealEnd(c)) {
            nextByte(s);
            break;
        }
        // A '-' starts the next number, unless it is an exponent's sign.
        if (c == '-' && !(n >= 2 && text[n - 1] == 'E' && ((text[n - 2] >= '0' && text[n - 2] <= '9') || text[n - 2] == '.'))) break;
        nextByte(s);
        if (c == '!') continue;
        if (n + 1 >= sizeof text) return streamFail(s, "number too long");
        text[n++] = c == 'D' ? 'E' : static_cast<char>(c);
    }
    text[n] = '\0';
    *value = 0.0;
    convertReal(text, value);
    return 1;
}

int readDemInt(ByteStream* s, int32_t* value) {
    int c = nextByte(s);
    while (isTextSpace(c)) c = nextByte(s);
    int negative = 0;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = nextByte(s);
    }
    if (c < '0' || c > '9') return streamFail(s, "integer expected");
    long long magnitude = 0;
    for (;;) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > 2147483648LL) return streamFail(s, "integer too large");
        c = peekByte(s);
        if (c < '0' || c > '9') break;
        nextByte(s);
    }
    long long n = negative ? -magnitude : magnitude;
    if (n > 2147483647LL) return streamFail(s, "integer too large");
    *value = static_cast<int32_t>(n);
    return 1;
}

int readDemField(ByteStream* s, uint32_t length, double* value) {
    char text[TEXT_NUMBER_CAP];
    if (length >= sizeof text) return streamFail(s, "field too wide");
    if (!readBytes(s, text, length)) return 0;
    text[length] = '\0';
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] == 'D') text[i] = 'E';
    }
    *value = 0.0;
    convertReal(text, value);
    return 1;
}

// --- Key lines -----------------------------------------------------------------------

int readKeyLine(ByteStream* s, KeyLine* line) {
    char raw[KEY_LINE_CAP];
    if (readLine(s, raw, sizeof raw) < 0) return 0;
    const char* start = raw;
    while (*start && isLineBlank(*start)) ++start;
    size_t length = std::strlen(start);
    while (length > 0 && isLineBlank(start[length - 1])) --length;
    for (size_t i = 0; i < length; ++i) line->text[i] = upperAscii(start[i]);
    line->text[length] = '\0';
    line->value = nullptr;
    for (size_t i = length; i > 0; --i) {
        if (isBlankOrTab(line->text[i - 1])) {
            line->value = line->text + i;
            break;
        }
    }
    return 1;
}

int findKey(const KeyLine* line, const char* const* keys, int keyCount) {
    for (int k = 0; k < keyCount; ++k) {
        if (std::strstr(line->text, keys[k])) return k;
    }
    return -1;
}

// --- Values of keys --------------------------------------------------------------------

void readCountValue(const char* value, uint32_t* field) {
    long long n = 0;
    if (value && convertInteger(value, &n) && n >= 0 && n <= 0xFFFFFFFFLL) *field = static_cast<uint32_t>(n);
}

int readRealText(const char* text, float* field) {
    double d = 0.0;
    if (!text || !convertReal(text, &d)) return 0;
    *field = static_cast<float>(d);
    return 1;
}

int convertNotatedInteger(const char* text, int32_t* out, size_t* used) {
    const char* p = text;
    while (isBlankOrTab(*p)) ++p;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    if (digitValue(*p) >= base) return 0;
    long long magnitude = 0;
    while (digitValue(*p) < base) {
        magnitude = magnitude * base + digitValue(*p++);
        if (magnitude > 2147483648LL) return 0;
    }
    long long value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL) return 0;
    *out = static_cast<int32_t>(value);
    *used = static_cast<size_t>(p - text);
    return 1;
}

int readMissingValueText(const char* value, float* out) {
    if (!value) return 0;
    int32_t integer = 0;
    size_t used = 0;
    if (convertNotatedInteger(value, &integer, &used)) {
        char next = value[used];
        if (next != '.' && next != 'E' && next != 'e') {
            *out = static_cast<float>(integer);
            return 1;
        }
    }
    return readRealText(value, out);
}

// PDS labels are upper-cased outside quotes, and a quoted value never starts
// with "16#", so only upper-case digits reach here.
int readBasedBits(const char* value, uint32_t* bits) {
    const char* const HEX_PREFIX = "16#";
    if (!startsWithText(value, HEX_PREFIX)) return 0;
    uint32_t result = 0;
    int digits = 0;
    const char* p = value + std::strlen(HEX_PREFIX);
    for (; digitValue(*p) < 16; ++p) {
        if (++digits > 8) return 0;
        result = (result << 4) | static_cast<uint32_t>(digitValue(*p));
    }
    if (digits == 0 || *p != '#') return 0;
    *bits = result;
    return 1;
}
