// PDS images (.img): a text label of KEY = VALUE statements, ended by an END
// statement, followed in the same file by the raster, rows from north to
// south.
//
// The label is read as statements, not as substrings: a key matches only as
// the whole keyword before the "=" (LINE_PROJECTION_OFFSET is not OFFSET), only
// the END statement ends the label (END_GROUP, END_OBJECT or a word holding
// the letters END do not), comments /* ... */ are dropped wherever they stand
// (also across lines), and the lines of a quoted text spanning several lines
// are part of that text. Units in <...> are read: ^IMAGE = n <BYTES> points at
// byte n (from 1), MAP_SCALE may be in METERS/PIXEL or KM/PIXEL.
//
// Samples: 32-bit IEEE floats (PC_REAL least significant byte first, the
// other real types most significant first), or, as planetary missions also
// publish, integers of 8, 16 or 32 bits (MSB_INTEGER, LSB_INTEGER,
// UNSIGNED_INTEGER, MSB_UNSIGNED_INTEGER, LSB_UNSIGNED_INTEGER). Each stored
// value is raw × SCALING_FACTOR + OFFSET. MISSING_CONSTANT is compared with the
// raw value: as float bits 16#...# for reals; for integers a decimal value or
// 16#...# bits of the sample's width. Other sample types (VAX reals, 64-bit
// reals, complex) are not recognised rather than read as garbage. A raster in
// another file (^IMAGE naming a file) is not followed. A label whose raster
// the file is too short to hold is not recognised.
#include <cmath>
#include <cstring>

#include "readers.h"

namespace {

constexpr size_t LABEL_LINE_CAP = 1024;

struct PdsSampleType {
    const char* name;
    uint8_t format;  // SampleFormat
    uint8_t littleEndian;
};

const PdsSampleType PDS_SAMPLE_TYPES[] = {
    {"PC_REAL", SAMPLE_FORMAT_FLOAT, 1},
    {"IEEE_REAL", SAMPLE_FORMAT_FLOAT, 0},
    {"MAC_REAL", SAMPLE_FORMAT_FLOAT, 0},
    {"SUN_REAL", SAMPLE_FORMAT_FLOAT, 0},
    {"REAL", SAMPLE_FORMAT_FLOAT, 0},
    {"MSB_INTEGER", SAMPLE_FORMAT_SIGNED, 0},
    {"LSB_INTEGER", SAMPLE_FORMAT_SIGNED, 1},
    {"UNSIGNED_INTEGER", SAMPLE_FORMAT_UNSIGNED, 0},
    {"MSB_UNSIGNED_INTEGER", SAMPLE_FORMAT_UNSIGNED, 0},
    {"LSB_UNSIGNED_INTEGER", SAMPLE_FORMAT_UNSIGNED, 1},
};

struct PdsMapUnit {
    const char* name;
    float metresPerUnit;
};

const PdsMapUnit PDS_MAP_SCALE_UNITS[] = {
    {"METERS/PIXEL", 1.0f},
    {"METER/PIXEL", 1.0f},
    {"KM/PIXEL", 1000.0f},
};

// What the label says, gathered before it is applied to the grid.
struct PdsLabel {
    uint32_t recordBytes;
    uint32_t imageRecord;   // from 1
    uint32_t imageByte;     // from 1; 0 when ^IMAGE is in records
    int hasSampleType;
    PdsSampleType sampleType;
    uint32_t sampleBits;    // 0 when not given
    int hasMissingBits;
    uint32_t missingBits;   // 16#...#
    int hasMissingInteger;
    long long missingInteger;
    int hasMapScale;
    float mapScale;         // metres per pixel
};

// Label text with comments and multi-line quoted texts followed across lines.
struct LabelScanner {
    int inComment;
    int inQuote;
};

// Trims in place and answers the trimmed start.
char* trim(char* text) {
    while (*text && isLineBlank(*text)) ++text;
    size_t n = std::strlen(text);
    while (n > 0 && isLineBlank(text[n - 1])) text[--n] = '\0';
    return text;
}

// Drops comments from the line and upper-cases it outside quotes. Answers 0
// for a line that continues a quoted text begun on an earlier line.
int cleanLabelLine(LabelScanner* scanner, const char* raw, char* out) {
    int continuesText = scanner->inQuote;
    size_t n = 0;
    for (const char* p = raw; *p; ++p) {
        if (scanner->inComment) {
            if (p[0] == '*' && p[1] == '/') {
                scanner->inComment = 0;
                ++p;
            }
            continue;
        }
        if (scanner->inQuote) {
            if (*p == '"') scanner->inQuote = 0;
            out[n++] = *p;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            scanner->inComment = 1;
            ++p;
            continue;
        }
        if (*p == '"') scanner->inQuote = 1;
        out[n++] = upperAscii(*p);
    }
    out[n] = '\0';
    return !continuesText;
}

// The unit written in <...> after a value, or "" when there is none.
void valueUnit(const char* value, char* unit, size_t cap) {
    unit[0] = '\0';
    const char* open = std::strchr(value, '<');
    if (!open) return;
    const char* close = std::strchr(open, '>');
    if (!close) return;
    size_t n = 0;
    for (const char* p = open + 1; p < close && n + 1 < cap; ++p) {
        if (!isLineBlank(*p)) unit[n++] = *p;
    }
    unit[n] = '\0';
}

void readImagePointer(const char* value, PdsLabel* label) {
    long long n = 0;
    size_t used = 0;
    if (!convertInteger(value, &n, &used) || n < 0 || n > 0xFFFFFFFFLL) return;
    char unit[32];
    valueUnit(value + used, unit, sizeof unit);
    const char* rest = value + used;
    while (isLineBlank(*rest)) ++rest;
    if (*rest == '\0') {
        label->imageRecord = static_cast<uint32_t>(n);
        label->imageByte = 0;
    } else if (std::strcmp(unit, "BYTES") == 0) {
        label->imageByte = static_cast<uint32_t>(n);
    }
}

// 0 for a sample type that cannot be read.
int readSampleType(const char* value, PdsLabel* label) {
    char name[64];
    size_t n = 0;
    for (const char* p = value; *p && n + 1 < sizeof name; ++p) {
        if (*p != '"' && !isLineBlank(*p)) name[n++] = *p;
    }
    name[n] = '\0';
    for (const PdsSampleType& type : PDS_SAMPLE_TYPES) {
        if (std::strcmp(name, type.name) == 0) {
            label->hasSampleType = 1;
            label->sampleType = type;
            return 1;
        }
    }
    return 0;
}

void readMapScale(const char* value, PdsLabel* label) {
    double scale = 0.0;
    size_t used = 0;
    if (!convertReal(value, &scale, &used)) return;
    char unit[32];
    valueUnit(value + used, unit, sizeof unit);
    for (const PdsMapUnit& known : PDS_MAP_SCALE_UNITS) {
        if (std::strcmp(unit, known.name) == 0) {
            label->hasMapScale = 1;
            label->mapScale = static_cast<float>(scale) * known.metresPerUnit;
        }
    }
}

void readMissingConstant(const char* value, PdsLabel* label) {
    if (readBasedBits(value, &label->missingBits)) {
        label->hasMissingBits = 1;
        return;
    }
    long long n = 0;
    size_t used = 0;
    if (convertInteger(value, &n, &used) && (value[used] == '\0' || isLineBlank(value[used]))) {
        label->hasMissingInteger = 1;
        label->missingInteger = n;
    }
}

// The statements the reader acts on, each with what it does with the value v
// (g the grid, l the label read so far); an action answers 0 when the label
// names something unreadable. Keys are compared upper-cased (cleanLabelLine);
// any other statement is passed over.
struct PdsStatement {
    const char* key;
    int (*act)(const char* value, ElevationGrid* grid, PdsLabel* label);
};

const PdsStatement PDS_STATEMENTS[] = {
    {"LINES", [](const char* v, ElevationGrid* g, PdsLabel*) { readCountValue(v, &g->height); return 1; }},
    {"LINE_SAMPLES", [](const char* v, ElevationGrid* g, PdsLabel*) { readCountValue(v, &g->width); return 1; }},
    {"SAMPLE_BITS", [](const char* v, ElevationGrid*, PdsLabel* l) { readCountValue(v, &l->sampleBits); return 1; }},
    {"RECORD_BYTES", [](const char* v, ElevationGrid*, PdsLabel* l) { readCountValue(v, &l->recordBytes); return 1; }},
    {"^IMAGE", [](const char* v, ElevationGrid*, PdsLabel* l) { readImagePointer(v, l); return 1; }},
    {"SCALING_FACTOR",
     [](const char* v, ElevationGrid* g, PdsLabel*) { readRealText(v, &g->raster->valueScale); return 1; }},
    {"OFFSET", [](const char* v, ElevationGrid* g, PdsLabel*) { readRealText(v, &g->raster->valueOffset); return 1; }},
    {"MISSING_CONSTANT", [](const char* v, ElevationGrid*, PdsLabel* l) { readMissingConstant(v, l); return 1; }},
    {"SAMPLE_TYPE",
     [](const char* v, ElevationGrid* g, PdsLabel* l) {
         return readSampleType(v, l) ? 1 : refuseElevationFile(g, "SAMPLE_TYPE %s is not read", v);
     }},
    {"MAP_SCALE", [](const char* v, ElevationGrid*, PdsLabel* l) { readMapScale(v, l); return 1; }},
};

// Acts on one statement. 0 when the label names something unreadable.
int actOnStatement(const char* key, const char* value, ElevationGrid* grid, PdsLabel* label) {
    for (const PdsStatement& statement : PDS_STATEMENTS)
        if (std::strcmp(key, statement.key) == 0) return statement.act(value, grid, label);
    return 1;
}

// The missing value in nodataValue: float bits for reals, the raw integer
// (its 32 bits) for integers; -9999 stays when the label gives none.
void applyMissingConstant(ElevationRaster* raster, const PdsLabel* label) {
    if (raster->sampleFormat == SAMPLE_FORMAT_FLOAT) {
        if (label->hasMissingBits) raster->nodataValue = static_cast<int32_t>(label->missingBits);
        return;
    }
    if (label->hasMissingInteger) {
        raster->nodataValue = static_cast<int32_t>(static_cast<uint32_t>(label->missingInteger));
    } else if (label->hasMissingBits) {
        uint32_t bits = label->missingBits;
        uint32_t width = raster->sampleBits;
        if (width < 32) {
            bits &= (1u << width) - 1;
            if (raster->sampleFormat == SAMPLE_FORMAT_SIGNED && (bits >> (width - 1))) bits |= ~((1u << width) - 1);
        }
        raster->nodataValue = static_cast<int32_t>(bits);
    }
}

// Applies what the label said about the samples. 0 when they cannot be read.
int applySampleLayout(ElevationRaster* raster, const PdsLabel* label) {
    if (!label->hasSampleType) {
        raster->sampleFormat = SAMPLE_FORMAT_FLOAT;
        raster->littleEndian = 0;
    } else {
        raster->sampleFormat = label->sampleType.format;
        raster->littleEndian = label->sampleType.littleEndian;
    }
    if (raster->sampleFormat == SAMPLE_FORMAT_FLOAT) {
        if (label->sampleBits != 0 && label->sampleBits != 32) return 0;
        raster->sampleBits = 32;
    } else {
        if (label->sampleBits != 8 && label->sampleBits != 16 && label->sampleBits != 32) return 0;
        raster->sampleBits = label->sampleBits;
    }
    applyMissingConstant(raster, label);
    return 1;
}

int applyImageOffset(ElevationRaster* raster, const PdsLabel* label) {
    uint64_t offset;
    if (label->imageByte != 0) {
        offset = label->imageByte - 1ULL;
    } else {
        if (label->imageRecord == 0) return 0;
        offset = (label->imageRecord - 1ULL) * label->recordBytes;
    }
    if (offset > 0xFFFFFFFFULL) return 0;
    raster->dataOffset = static_cast<uint32_t>(offset);
    return 1;
}

// One raw sample as a float, and whether it is the missing value.
float decodePdsSample(const ElevationRaster* raster, const unsigned char* p, int* missing) {
    const int little = raster->littleEndian != 0;
    if (raster->sampleFormat == SAMPLE_FORMAT_FLOAT) {
        float v = floatFromBits(little ? decodeU32LE(p) : decodeU32BE(p));
        *missing = v == floatFromBits(static_cast<uint32_t>(raster->nodataValue));
        return v;
    }
    const int isSigned = raster->sampleFormat == SAMPLE_FORMAT_SIGNED;
    if (raster->sampleBits == 8) {
        int32_t v = isSigned ? static_cast<int8_t>(p[0]) : p[0];
        *missing = v == raster->nodataValue;
        return static_cast<float>(v);
    }
    if (raster->sampleBits == 16) {
        uint16_t bits = little ? decodeU16LE(p) : decodeU16BE(p);
        int32_t v = isSigned ? static_cast<int16_t>(bits) : bits;
        *missing = v == raster->nodataValue;
        return static_cast<float>(v);
    }
    uint32_t bits = little ? decodeU32LE(p) : decodeU32BE(p);
    *missing = bits == static_cast<uint32_t>(raster->nodataValue);
    return isSigned ? static_cast<float>(static_cast<int32_t>(bits)) : static_cast<float>(bits);
}

}  // namespace

int readPdsLabel(const char* path, ElevationGrid* grid, ByteStream* s) {
    char raw[LABEL_LINE_CAP];
    char clean[LABEL_LINE_CAP];
    if (readLine(s, raw, sizeof raw) < 0) return refuseElevationFile(grid, "the file is empty");
    for (char* p = raw; *p; ++p) *p = upperAscii(*p);
    if (!std::strstr(raw, "PDS_VERSION_ID")) return refuseElevationFile(grid, "its first line has no PDS_VERSION_ID");

    ElevationRaster* raster = grid->raster;
    raster->valueOffset = 0.0f;
    raster->valueScale = 1.0f;
    PdsLabel label;
    std::memset(&label, 0, sizeof label);
    label.imageRecord = 1;
    LabelScanner scanner = {0, 0};
    int readable = 1;
    while (readLine(s, raw, sizeof raw) >= 0) {
        if (!cleanLabelLine(&scanner, raw, clean)) continue;
        char* statement = trim(clean);
        char* equals = std::strchr(statement, '=');
        if (!equals) {
            if (std::strcmp(statement, "END") == 0) break;
            continue;
        }
        *equals = '\0';
        if (!actOnStatement(trim(statement), trim(equals + 1), grid, &label)) readable = 0;
    }
    if (!readable) return 0;
    if (!applySampleLayout(raster, &label)) {
        return refuseElevationFile(grid, "SAMPLE_BITS %u: samples of 8, 16 or 32 bits only (32 for reals)",
                                   label.sampleBits);
    }
    if (!applyImageOffset(raster, &label)) return refuseElevationFile(grid, "^IMAGE points at no byte within 4 GB");
    // A raster that the file cannot hold from its offset on is refused here,
    // before a few label lines make the samples' allocation gigabytes.
    if (!fileHoldsSamples(path, grid, raster->dataOffset, raster->sampleBits / 8, 0)) return 0;
    if (label.hasMapScale) setSpacedSizes(grid, label.mapScale, label.mapScale);
    return 1;
}

int readPdsSamples(const char*, ElevationGrid* grid, ByteStream* s) {
    ElevationRaster* raster = grid->raster;
    const uint32_t sampleBytes = raster->sampleBits / 8;
    if (sampleBytes != 1 && sampleBytes != 2 && sampleBytes != 4) return 0;
    const float scale = raster->valueScale;
    const float offset = raster->valueOffset;
    SampleStore store;
    initSampleStore(&store, grid, 1);
    int ok = readSampleRows(s, &store, sampleBytes, [&](SampleStore* out, float* row, uint32_t c, const unsigned char* p) {
        int missing = 0;
        float raw = decodePdsSample(raster, p, &missing);
        if (missing) {
            storeMissing(out, row, c);
        } else {
            storeSample(out, row, c, raw * scale + offset);
        }
    });
    storeSampleRange(&store);
    // Integer samples come in steps of the scaling factor (terraces.h).
    raster->terraceStep = raster->sampleFormat == SAMPLE_FORMAT_FLOAT ? 0.0 : std::fabs(static_cast<double>(scale));
    return ok;
}
