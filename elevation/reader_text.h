// The readers' text primitives, one home each: blanks, case, line input,
// locale-free number conversion, tokens, fixed fields, key lines and the
// parsers of their values.
//
// The readers do not all agree on what a blank is, and that is kept: each
// set below is named for what it serves and says why it is what it is, since
// changing one would change what some reader accepts. Every conversion is
// independent of the process locale: a host running in a comma-decimal
// locale reads "0.5" as a half.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream.h"

// Text numbers are at most 63 characters (and the terminator): longer words
// are no numbers any writer produces.
constexpr size_t TEXT_NUMBER_CAP = 64;
// Header lines are read up to 1023 characters (and the terminator); longer
// ones are cut.
constexpr size_t KEY_LINE_CAP = 1024;

// --- Blanks --------------------------------------------------------------------

// The six characters the standard conversions skip before a number (C
// locale): conversions, the ASCII grid's sample separators and the USGS DEM's
// integers, all of which stand for those conversions.
inline int isTextSpace(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The four a line is trimmed of (key lines, PDS statements, a .prj's start)
// and that end a grey-map number. Form feed and vertical tab are not among
// them: no producer of these headers separates words with them, so one that
// turns up is damage, and it stays part of its word, where it makes the key
// or the value unknown instead of splitting it into two that look sound.
inline int isLineBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// What stands before a key line's value: its last blank or tab.
inline int isBlankOrTab(int c) { return c == ' ' || c == '\t'; }

// What ends a USGS DEM real: blank and line ends only. The records are
// fixed columns that their producers pad with blanks, never tabs; a tab in a
// field is damage and stays part of the number, whose conversion stops there.
inline int isDemRealEnd(int c) { return c == ' ' || c == '\r' || c == '\n'; }

// --- Case ----------------------------------------------------------------------

inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// 1 when text starts with word (upper case) in any case.
int startsWithWord(const char* text, const char* word);
// 1 when text starts with prefix, exactly.
int startsWithText(const char* text, const char* prefix);
// 1 when text ends with ending (lower case) in any case: file name endings.
int endsWithLowerCase(const char* text, const char* ending);

// --- Lines and conversions -------------------------------------------------------

// Reads one text line into buf (at most cap - 1 characters, NUL-terminated),
// without its line end (LF, CR or CRLF). An over-long line is cut and the rest
// drained. Answers the number of characters stored, or -1 when the stream was
// already at its end.
int readLine(ByteStream* s, char* buf, size_t cap);

// Locale-independent conversions in the manner of the formatted-input
// conversions: leading blanks (isTextSpace) skipped, one optional sign ('+'
// included), the longest valid prefix taken. Answer 1 and set *out when a
// number was found (and *used, when given, to the characters consumed), 0
// and leave *out unchanged otherwise; a second sign ("--5", "+-5") is no
// number, as the standard conversions have it. convertReal also accepts
// "nan" and "inf"/"infinity" (the readers decide that such a value is
// missing); a Fortran 'D' exponent is not its business (see readDemField).
int convertReal(const char* text, double* out, size_t* used = nullptr);
// Decimal integer, as strtol base 10 would read it, saturating at the long
// long range.
int convertInteger(const char* text, long long* out, size_t* used = nullptr);

// --- Tokens and fixed fields -------------------------------------------------------

// ASCII grid samples: a word between isTextSpace blanks that must be a real
// number whole. 0 (the stream failed, with the reason as its message) at the
// end of the text, or when the word is no number or longer than any number.
int readTextNumber(ByteStream* s, double* value);

// The next decimal number of a grey map's text, after blanks and '#'
// comments; *ok 0 when none is left. The blank that ends it is consumed.
int readPgmNumber(ByteStream* s, int* ok);

// The number readers of USGS DEM text: 1 and the value, or 0 when the file
// ends first (or the number is longer than 63 characters).
int readDemReal(ByteStream* s, double* value);
int readDemInt(ByteStream* s, int32_t* value);
// A fixed-width field of `length` characters, a Fortran 'D' exponent read as
// 'E'.
int readDemField(ByteStream* s, uint32_t length, double* value);

// --- Key lines ---------------------------------------------------------------------

// A header line of the ESRI grids: trimmed at both ends (isLineBlank; CR of
// CRLF files included), upper-cased, the value taken after its last blank or
// tab.
struct KeyLine {
    char text[KEY_LINE_CAP];  // trimmed and upper-cased
    const char* value;        // after the last blank or tab; nullptr when none
};

// Reads the next key line; 0 at the end of the file.
int readKeyLine(ByteStream* s, KeyLine* line);

// Index of the first key of the list found in the line (as a substring), or -1.
int findKey(const KeyLine* line, const char* const* keys, int keyCount);

// --- Values of keys ------------------------------------------------------------------

// "%u": an unsigned decimal count; the field is left alone when the text is
// no count that fits 32 bits (or there is no text).
void readCountValue(const char* value, uint32_t* field);

// "%f": a real number into a float field, left alone (answering 0) when there
// is none.
int readRealText(const char* text, float* field);

// "%i": decimal, hexadecimal after 0x, octal after a leading 0. Answers 1 with
// the value and the characters used when it fits 32 signed bits.
int convertNotatedInteger(const char* text, int32_t* out, size_t* used);

// A missing value as the float its text spells: integer notation as "%i"
// reads it (so files that always read correctly keep their value), a real
// number when the text goes on as one (a point or an exponent).
int readMissingValueText(const char* value, float* out);

// A bit pattern written as 16#hhhhhhhh# (PDS), at most eight digits.
int readBasedBits(const char* value, uint32_t* bits);
