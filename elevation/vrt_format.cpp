// GDAL virtual rasters (.vrt): several maps on one grid as one map, or a
// window of one, as gdalbuildvrt and gdal_translate -of VRT write them.
//
// Read: VRTDataset's size, SRS (WKT or "EPSG:n") and a north-up
// GeoTransform; the first VRTRasterBand's dataType, NoDataValue, Offset and
// Scale; its SimpleSource and ComplexSource elements (SourceFilename,
// relative to the .vrt or as written, SourceBand 1, SrcRect, DstRect, NODATA,
// ScaleOffset and ScaleRatio; SourceProperties is a hint and not needed).
// Sources are any map Terravane reads, virtual rasters included up to a
// depth of 4, read by their own readers in their own units but without the
// scaling a GeoTIFF's metadata gives (GDAL composes stored values, and the
// band's Offset and Scale carry that scaling); a cycle is refused naming the
// file that closes it. Of each source only the cells the canvas takes are
// read (a tiled GeoTIFF decodes the blocks that meet them).
//
// As GDAL composes them: sources in order, a later one over an earlier one;
// a ComplexSource's NODATA cells (and its map's missing ones) leave what is
// under them; cells no source covers hold the band's NoDataValue (missing)
// or 0 without one; each value is converted to the band's dataType (integers
// rounded to nearest and clamped, as GDAL copies words).
//
// Refused by name, each with the way forward: a warped dataset, derived bands
// and pixel functions, raw bands, kernel filters, averaged sources, lookup
// tables, non-linear scaling, mask bands, /vsi paths, a rotated transform,
// sources at another resolution than the mosaic's (resampling), sources
// placed between cells, a DOCTYPE (no DTD is read, no entity expanded).
//
// Limits: a .vrt of more than 16 MB is refused unread; the canvas may hold at
// most 64 times the samples its sources hold, or 65,536 samples whatever
// they hold, so that a few bytes cannot ask for terabytes (or for a map the
// size of a real one, with nothing in it) while a sparse mosaic (an island
// group) still reads. The canvas is allocated once; each source's
// samples live only while they are copied into it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "georeference.h"
#include "../base/progress_meter.h"
#include "readers.h"

#ifdef TERRAVANE_EXPAT_NAMES
#include TERRAVANE_EXPAT_NAMES
#endif
#include <expat.h>

namespace {

constexpr uint64_t VRT_FILE_CAP = 16u << 20;       // bytes of XML read at most
constexpr uint32_t VRT_DEPTH_CAP = 4;              // virtual rasters within virtual rasters
constexpr uint64_t CANVAS_FREE_SAMPLES = 1u << 16; // a canvas this small needs no sources to justify it
constexpr uint64_t CANVAS_PER_SOURCE_SAMPLE = 64;  // a sparse mosaic's canvas over its sources' samples
constexpr size_t VRT_TEXT_CAP = 1u << 16;          // an element's text (a WKT, a file name)
constexpr double WHOLE_CELL_TOLERANCE = 1e-6;

enum VrtDataType { VRT_BYTE, VRT_INT8, VRT_UINT16, VRT_INT16, VRT_UINT32, VRT_INT32, VRT_FLOAT32, VRT_FLOAT64 };

struct VrtTypeName {
    const char* name;
    VrtDataType type;
    double lowest, highest;  // the integer types' range
};
const VrtTypeName VRT_TYPES[] = {
    {"Byte", VRT_BYTE, 0.0, 255.0},
    {"Int8", VRT_INT8, -128.0, 127.0},
    {"UInt16", VRT_UINT16, 0.0, 65535.0},
    {"Int16", VRT_INT16, -32768.0, 32767.0},
    {"UInt32", VRT_UINT32, 0.0, 4294967295.0},
    {"Int32", VRT_INT32, -2147483648.0, 2147483647.0},
    {"Float32", VRT_FLOAT32, 0.0, 0.0},
    {"Float64", VRT_FLOAT64, 0.0, 0.0},
};

// Elements that make a band or a source something this reader does not
// compose, and what the user can do instead.
struct VrtRefusal {
    const char* element;
    const char* reason;
};
const VrtRefusal VRT_REFUSED_ELEMENTS[] = {
    {"KernelFilteredSource", "a kernel filter; filter the map with GDAL first (gdal_translate of the .vrt)"},
    {"AveragedSource", "an averaged source (resampling); bring all files to one resolution first, e.g. gdalwarp -tr"},
    {"NoDataFromMaskSource", "a source masked by another band; apply the mask with GDAL first"},
    {"LUT", "a lookup table; apply it with GDAL first (gdal_translate of the .vrt)"},
    {"Exponent", "non-linear scaling; apply it with GDAL first (gdal_translate of the .vrt)"},
    {"ColorTableComponent", "a colour table expansion; Terravane reads elevations, not palettes"},
    {"UseMaskBand", "a mask band; apply the mask with GDAL first"},
    {"MaskBand", "a mask band; apply the mask with GDAL first"},
    {"PixelFunctionType", "a pixel function (a derived band); compute it with GDAL first (gdal_translate of the .vrt)"},
};

struct VrtSource {
    char* fileName;       // as written; owned
    uint8_t relative;     // relativeToVRT="1"
    uint32_t band;        // SourceBand, 1 by default
    uint8_t hasSrcRect, hasDstRect;
    double srcRect[4];    // xOff, yOff, xSize, ySize
    double dstRect[4];
    uint8_t complex;      // a ComplexSource
    uint8_t hasNodata;
    double nodata;
    double scaleOffset, scaleRatio;
};

struct VrtDataset {
    uint32_t width, height;
    uint8_t hasSize;
    char* srs;            // owned; nullptr without one
    uint8_t hasTransform;
    GeoTransform transform;
    VrtDataType dataType;
    uint8_t hasNodata;
    double nodata;
    double offset, scale;
    VrtSource* sources;   // owned, each owning its name
    uint32_t sourceCount, sourceCapacity;
    char refusal[200];    // the first reason the text is refused; "" while none
};

void releaseVrtDataset(VrtDataset* vrt) {
    for (uint32_t i = 0; i < vrt->sourceCount; ++i) releaseMemory(vrt->sources[i].fileName);
    releaseMemory(vrt->sources);
    releaseMemory(vrt->srs);
    std::memset(vrt, 0, sizeof *vrt);
}

// --- the XML, through expat ---------------------------------------------------------

// Where the parser is: the elements this reader takes, by their nesting.
struct VrtParse {
    XML_Parser parser;
    VrtDataset* vrt;
    uint32_t depth;
    uint32_t bands;        // VRTRasterBand elements seen
    uint8_t inFirstBand;
    uint32_t skipDepth;    // inside an element whose content is not read (Overview, Metadata); 0 when not
    uint8_t inSource;      // inside a source of the first band
    char* text;            // the text of the element being read; owned
    size_t textLength;
    uint8_t collecting;    // the current element's text is wanted
    uint8_t outOfMemory;
};

int refuseVrt(VrtParse* p, const char* format, const char* detail) {
    if (!p->vrt->refusal[0]) std::snprintf(p->vrt->refusal, sizeof p->vrt->refusal, format, detail);
    XML_StopParser(p->parser, XML_FALSE);
    return 0;
}

const char* attributeOf(const XML_Char** attributes, const char* name) {
    for (const XML_Char** a = attributes; a && a[0]; a += 2)
        if (std::strcmp(a[0], name) == 0) return a[1];
    return nullptr;
}

int readAttributeNumber(const XML_Char** attributes, const char* name, double* value) {
    const char* text = attributeOf(attributes, name);
    return text && convertReal(text, value) && std::isfinite(*value);
}

void readRect(const XML_Char** attributes, double rect[4], uint8_t* has) {
    const char* names[] = {"xOff", "yOff", "xSize", "ySize"};
    for (int i = 0; i < 4; ++i)
        if (!readAttributeNumber(attributes, names[i], &rect[i])) return;
    *has = 1;
}

int addSource(VrtParse* p, int complex) {
    VrtDataset* vrt = p->vrt;
    if (vrt->sourceCount == vrt->sourceCapacity) {
        const uint32_t capacity = vrt->sourceCapacity ? vrt->sourceCapacity * 2 : 8;
        void* grown = reallocZeroed(vrt->sources, vrt->sourceCapacity, capacity, sizeof(VrtSource));
        if (!grown) {
            p->outOfMemory = 1;
            XML_StopParser(p->parser, XML_FALSE);
            return 0;
        }
        vrt->sources = static_cast<VrtSource*>(grown);
        vrt->sourceCapacity = capacity;
    }
    VrtSource* source = &vrt->sources[vrt->sourceCount++];
    source->band = 1;
    source->complex = static_cast<uint8_t>(complex);
    source->scaleRatio = 1.0;
    return 1;
}

int isTextElement(const VrtParse* p, const char* name) {
    static const char* const DATASET_TEXT[] = {"SRS", "GeoTransform"};
    static const char* const BAND_TEXT[] = {"NoDataValue", "Offset", "Scale"};
    static const char* const SOURCE_TEXT[] = {"SourceFilename", "SourceBand", "NODATA", "ScaleOffset", "ScaleRatio"};
    if (p->depth == 2)
        for (const char* n : DATASET_TEXT) if (std::strcmp(name, n) == 0) return 1;
    if (p->depth == 3 && p->inFirstBand)
        for (const char* n : BAND_TEXT) if (std::strcmp(name, n) == 0) return 1;
    if (p->depth == 4 && p->inSource)
        for (const char* n : SOURCE_TEXT) if (std::strcmp(name, n) == 0) return 1;
    return 0;
}

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    VrtParse* p = static_cast<VrtParse*>(user);
    ++p->depth;
    if (p->skipDepth) return;
    VrtDataset* vrt = p->vrt;
    for (const VrtRefusal& refused : VRT_REFUSED_ELEMENTS)
        if (p->inFirstBand && std::strcmp(name, refused.element) == 0) {
            refuseVrt(p, "its band uses %s", refused.reason);
            return;
        }
    if (p->depth == 1) {
        if (std::strcmp(name, "VRTDataset") != 0) {
            refuseVrt(p, "its root element is <%s>, not <VRTDataset>", name);
            return;
        }
        const char* subClass = attributeOf(attributes, "subClass");
        if (subClass && std::strcmp(subClass, "VRTWarpedDataset") == 0) {
            refuseVrt(p, "%s", "it is a warped VRT (a reprojection, as gdalwarp -of VRT writes), which Terravane "
                               "does not read; warp it to a GeoTIFF first (gdalwarp without -of VRT)");
            return;
        }
        if (subClass && subClass[0]) {
            refuseVrt(p, "it is a %s, which Terravane does not read; write it out with gdal_translate first", subClass);
            return;
        }
        double w = 0.0, h = 0.0;
        if (readAttributeNumber(attributes, "rasterXSize", &w) && readAttributeNumber(attributes, "rasterYSize", &h) &&
            w >= 1.0 && h >= 1.0 && w <= 4294967295.0 && h <= 4294967295.0 && w == std::floor(w) &&
            h == std::floor(h)) {
            vrt->width = static_cast<uint32_t>(w);
            vrt->height = static_cast<uint32_t>(h);
            vrt->hasSize = 1;
        }
        return;
    }
    if (p->depth == 2 && std::strcmp(name, "VRTRasterBand") == 0) {
        p->inFirstBand = ++p->bands == 1;
        if (!p->inFirstBand) {
            p->skipDepth = p->depth;
            return;
        }
        const char* subClass = attributeOf(attributes, "subClass");
        if (subClass && std::strcmp(subClass, "VRTDerivedRasterBand") == 0) {
            refuseVrt(p, "%s", "its band is derived (a pixel function); compute it with GDAL first "
                               "(gdal_translate of the .vrt)");
            return;
        }
        if (subClass && subClass[0]) {
            refuseVrt(p, "its band is a %s, which Terravane does not read; write it out with gdal_translate first",
                      subClass);
            return;
        }
        const char* type = attributeOf(attributes, "dataType");
        vrt->dataType = VRT_FLOAT32;
        if (type) {
            int known = 0;
            for (const VrtTypeName& t : VRT_TYPES)
                if (std::strcmp(type, t.name) == 0) {
                    vrt->dataType = t.type;
                    known = 1;
                }
            if (!known) refuseVrt(p, "its band's dataType %s is no elevation type Terravane reads", type);
        }
        return;
    }
    if (p->depth == 3 && p->inFirstBand &&
        (std::strcmp(name, "SimpleSource") == 0 || std::strcmp(name, "ComplexSource") == 0)) {
        if (addSource(p, name[0] == 'C')) p->inSource = 1;
        return;
    }
    if (p->depth == 4 && p->inSource) {
        VrtSource* source = &vrt->sources[vrt->sourceCount - 1];
        if (std::strcmp(name, "SrcRect") == 0) readRect(attributes, source->srcRect, &source->hasSrcRect);
        else if (std::strcmp(name, "DstRect") == 0) readRect(attributes, source->dstRect, &source->hasDstRect);
        else if (std::strcmp(name, "SourceFilename") == 0) {
            const char* relative = attributeOf(attributes, "relativeToVRT");
            source->relative = relative && std::strcmp(relative, "1") == 0;
        }
    }
    if (isTextElement(p, name)) {
        p->collecting = 1;
        p->textLength = 0;
        return;
    }
    // Everything else (Metadata, ColorInterp, Overview, Histograms ...) is
    // passed over, content and all.
    if (p->depth >= 2) p->skipDepth = p->depth;
}

void XMLCALL onText(void* user, const XML_Char* text, int length) {
    VrtParse* p = static_cast<VrtParse*>(user);
    if (!p->collecting || p->skipDepth || length <= 0) return;
    if (p->textLength + static_cast<size_t>(length) >= VRT_TEXT_CAP) {
        refuseVrt(p, "%s", "an element's text is longer than 64 KiB");
        return;
    }
    std::memcpy(p->text + p->textLength, text, static_cast<size_t>(length));
    p->textLength += static_cast<size_t>(length);
    p->text[p->textLength] = '\0';
}

char* copyText(VrtParse* p) {
    char* copy = allocArray<char>(p->textLength + 1);
    if (!copy) {
        p->outOfMemory = 1;
        XML_StopParser(p->parser, XML_FALSE);
        return nullptr;
    }
    std::memcpy(copy, p->text, p->textLength);
    return copy;
}

// The text's number, or a refusal naming the element.
int textNumber(VrtParse* p, const char* element, double* value) {
    size_t used = 0;
    const char* text = p->text;
    while (*text && isLineBlank(*text)) ++text;
    if (convertReal(text, value, &used)) {
        const char* rest = text + used;
        while (*rest && isLineBlank(*rest)) ++rest;
        if (!*rest) return 1;
    }
    return refuseVrt(p, "<%s> holds no number", element);
}

int readTransform(VrtParse* p) {
    const char* at = p->text;
    for (int i = 0; i < 6; ++i) {
        while (*at && (isLineBlank(*at) || *at == ',')) ++at;
        size_t used = 0;
        if (!convertReal(at, &p->vrt->transform.t[i], &used) || !std::isfinite(p->vrt->transform.t[i]))
            return refuseVrt(p, "%s", "its GeoTransform is not six numbers");
        at += used;
    }
    p->vrt->hasTransform = 1;
    return 1;
}

void endSourceText(VrtParse* p, const char* name) {
    VrtSource* source = &p->vrt->sources[p->vrt->sourceCount - 1];
    double value = 0.0;
    if (std::strcmp(name, "SourceFilename") == 0) {
        releaseMemory(source->fileName);
        source->fileName = copyText(p);
    } else if (std::strcmp(name, "SourceBand") == 0) {
        if (textNumber(p, name, &value)) {
            if (value != 1.0) {
                char band[32];
                std::snprintf(band, sizeof band, "%s", p->text);
                refuseVrt(p, "a source takes band %s of its file; Terravane reads the first band only "
                             "(gdal_translate -b to make a one-band file)", band);
            }
        }
    } else if (std::strcmp(name, "NODATA") == 0) {
        source->hasNodata = static_cast<uint8_t>(textNumber(p, name, &source->nodata));
    } else if (std::strcmp(name, "ScaleOffset") == 0) {
        textNumber(p, name, &source->scaleOffset);
    } else if (std::strcmp(name, "ScaleRatio") == 0) {
        textNumber(p, name, &source->scaleRatio);
    }
}

void XMLCALL onEnd(void* user, const XML_Char* name) {
    VrtParse* p = static_cast<VrtParse*>(user);
    VrtDataset* vrt = p->vrt;
    if (p->skipDepth) {
        if (p->depth == p->skipDepth) p->skipDepth = 0;
        --p->depth;
        return;
    }
    if (p->collecting) {
        p->collecting = 0;
        if (p->depth == 2 && std::strcmp(name, "SRS") == 0) {
            releaseMemory(vrt->srs);
            vrt->srs = copyText(p);
        } else if (p->depth == 2) {
            readTransform(p);
        } else if (p->depth == 3) {
            double value = 0.0;
            if (std::strcmp(name, "NoDataValue") == 0) {
                // GDAL writes "nan" and "-inf" as they are: no number this
                // reader can compare, so no missing value.
                if (textNumber(p, name, &value) && std::isfinite(value)) {
                    vrt->hasNodata = 1;
                    vrt->nodata = value;
                }
            } else if (std::strcmp(name, "Offset") == 0) {
                if (textNumber(p, name, &value)) vrt->offset = value;
            } else if (textNumber(p, name, &value)) {
                vrt->scale = value;
            }
        } else {
            endSourceText(p, name);
        }
    } else if (p->depth == 3 && p->inSource) {
        p->inSource = 0;
    } else if (p->depth == 2 && p->inFirstBand) {
        p->inFirstBand = 0;
    }
    --p->depth;
}

// No DTD is read, so no entity can be declared, let alone expanded.
void XMLCALL onDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    refuseVrt(static_cast<VrtParse*>(user), "%s", "it holds a DOCTYPE, which a virtual raster never needs");
}

// expat's memory through the module's one allocator, so that the allocation
// walk reaches the parser's own allocations too. expat's realloc needs the
// old size, which the allocator does not keep: each block carries it.
void* xmlAlloc(size_t size) {
    size_t* block = static_cast<size_t*>(allocZeroed(1, size + sizeof(size_t) * 2));
    if (!block) return nullptr;
    block[0] = size;
    return block + 2;
}
void xmlFree(void* p) {
    if (p) releaseMemory(static_cast<size_t*>(p) - 2);
}
void* xmlRealloc(void* p, size_t size) {
    if (!p) return xmlAlloc(size);
    size_t* old = static_cast<size_t*>(p) - 2;
    void* grown = xmlAlloc(size);
    if (!grown) return nullptr;
    std::memcpy(grown, p, old[0] < size ? old[0] : size);
    releaseMemory(old);
    return grown;
}
const XML_Memory_Handling_Suite XML_MEMORY = {xmlAlloc, xmlRealloc, xmlFree};

// Parses the whole stream into vrt. 0 with the reason noted in the grid.
int parseVrt(ElevationGrid* grid, ByteStream* s, uint64_t size, VrtDataset* vrt) {
    std::memset(vrt, 0, sizeof *vrt);
    vrt->scale = 1.0;
    if (size > VRT_FILE_CAP) {
        return refuseElevationFile(grid, "it is %s bytes long; a virtual raster of more than 16 MB is not read",
                                   groupedNumber(size).text);
    }
    VrtParse p;
    std::memset(&p, 0, sizeof p);
    p.vrt = vrt;
    p.text = allocArray<char>(VRT_TEXT_CAP + 1);
    p.parser = p.text ? XML_ParserCreate_MM(nullptr, &XML_MEMORY, nullptr) : nullptr;
    if (!p.parser) {
        releaseMemory(p.text);
        return refuseElevationFile(grid, "no memory to read its XML");
    }
    XML_SetUserData(p.parser, &p);
    XML_SetElementHandler(p.parser, onStart, onEnd);
    XML_SetCharacterDataHandler(p.parser, onText);
    XML_SetStartDoctypeDeclHandler(p.parser, onDoctype);
    unsigned char block[8192];
    int ok = 1;
    for (int last = 0; ok && !last;) {
        size_t got = 0;
        while (got < sizeof block) {
            const int c = nextByte(s);
            if (c < 0) {
                last = 1;
                break;
            }
            block[got++] = static_cast<unsigned char>(c);
        }
        if (XML_Parse(p.parser, reinterpret_cast<const char*>(block), static_cast<int>(got), last) != XML_STATUS_OK)
            ok = 0;
    }
    if (!ok) {
        if (p.outOfMemory || XML_GetErrorCode(p.parser) == XML_ERROR_NO_MEMORY)
            refuseElevationFile(grid, "no memory to read its XML");
        else if (vrt->refusal[0]) refuseElevationFile(grid, "%s", vrt->refusal);
        else
            refuseElevationFile(grid, "its XML is malformed at line %lu: %s",
                                static_cast<unsigned long>(XML_GetCurrentLineNumber(p.parser)),
                                XML_ErrorString(XML_GetErrorCode(p.parser)));
    }
    XML_ParserFree(p.parser);
    releaseMemory(p.text);
    if (ok && !vrt->hasSize) ok = refuseElevationFile(grid, "its VRTDataset gives no rasterXSize and rasterYSize");
    if (ok && p.bands == 0) ok = refuseElevationFile(grid, "it holds no VRTRasterBand");
    return ok;
}

// --- sources ---------------------------------------------------------------------------

// The virtual rasters being read, outermost first, for cycles and depth.
struct VrtChain {
    const char* path;
    const VrtChain* outer;
    uint32_t depth;  // 1 for the outermost
};

// A path with "." and "x/.." steps taken out and either separator read as
// one, for telling whether two names reach the same file.
void normalisePath(const char* path, char* out, size_t room) {
    size_t length = 0;
    const int absolute = path[0] == '/' || path[0] == '\\';
    for (const char* at = path; *at;) {
        const char* end = at;
        while (*end && *end != '/' && *end != '\\') ++end;
        const size_t part = static_cast<size_t>(end - at);
        if (part == 2 && at[0] == '.' && at[1] == '.' && length > 0) {
            while (length > 0 && out[length - 1] != '/') --length;
            if (length > 0) --length;
        } else if (part > 0 && !(part == 1 && at[0] == '.') && length + part + 2 < room) {
            if (length > 0 || absolute) out[length++] = '/';
            std::memcpy(out + length, at, part);
            length += part;
        }
        at = *end ? end + 1 : end;
    }
    out[length] = '\0';
}

int samePath(const char* a, const char* b) {
    char na[4096], nb[4096];
    normalisePath(a, na, sizeof na);
    normalisePath(b, nb, sizeof nb);
    return std::strcmp(na, nb) == 0;
}

// The source's file: relative to the .vrt's folder when it says so.
char* sourcePath(const char* vrtPath, const VrtSource* source) {
    const char* name = source->fileName;
    size_t folder = 0;
    if (source->relative) {
        for (const char* c = vrtPath; *c; ++c)
            if (*c == '/' || *c == '\\') folder = static_cast<size_t>(c - vrtPath) + 1;
    }
    const size_t length = folder + std::strlen(name);
    char* path = allocArray<char>(length + 1);
    if (!path) return nullptr;
    std::memcpy(path, vrtPath, folder);
    std::memcpy(path + folder, name, std::strlen(name));
    return path;
}

// Offsets and sizes within a millionth of a whole cell are whole.
int isWholeCells(double value) { return std::fabs(value - std::floor(value + 0.5)) <= WHOLE_CELL_TOLERANCE; }

// Where a source's cells go: its rectangles in whole cells, the same size.
struct SourcePlacement {
    int64_t srcX, srcY, dstX, dstY, columns, rows;
};

int placeSource(ElevationGrid* grid, const VrtSource* source, uint32_t index, uint32_t sourceWidth,
                uint32_t sourceHeight, SourcePlacement* place) {
    double src[4] = {0.0, 0.0, static_cast<double>(sourceWidth), static_cast<double>(sourceHeight)};
    double dst[4] = {src[0], src[1], src[2], src[3]};
    if (source->hasSrcRect) std::memcpy(src, source->srcRect, sizeof src);
    if (source->hasDstRect) std::memcpy(dst, source->dstRect, sizeof dst);
    const char* name = baseNameOf(source->fileName);
    if (std::fabs(src[2] - dst[2]) > WHOLE_CELL_TOLERANCE || std::fabs(src[3] - dst[3]) > WHOLE_CELL_TOLERANCE) {
        const double ratio = src[2] > 0.0 ? dst[2] / src[2] : 0.0;
        return refuseElevationFile(grid, "source %u (%s) is resampled: its cells are %.3gx the mosaic's; bring all "
                                         "files to one resolution first, e.g. gdalwarp -tr", index + 1, name,
                                   ratio);
    }
    for (int i = 0; i < 4; ++i) {
        // Beyond 2^40 cells no map of 32-bit sides is met.
        if (!isWholeCells(src[i]) || !isWholeCells(dst[i]) || std::fabs(src[i]) > 1e12 || std::fabs(dst[i]) > 1e12) {
            return refuseElevationFile(grid, "source %u (%s) is placed between cells; align it to the mosaic's "
                                             "grid first, e.g. gdalwarp -tap", index + 1, name);
        }
    }
    place->srcX = static_cast<int64_t>(std::floor(src[0] + 0.5));
    place->srcY = static_cast<int64_t>(std::floor(src[1] + 0.5));
    place->dstX = static_cast<int64_t>(std::floor(dst[0] + 0.5));
    place->dstY = static_cast<int64_t>(std::floor(dst[1] + 0.5));
    place->columns = static_cast<int64_t>(std::floor(src[2] + 0.5));
    place->rows = static_cast<int64_t>(std::floor(src[3] + 0.5));
    return 1;
}

// A value as the band's dataType holds it: integers rounded to nearest and
// clamped to the type's range, as GDAL copies words between types.
double asBandType(VrtDataType type, double value) {
    if (type == VRT_FLOAT64) return value;
    if (type == VRT_FLOAT32) return static_cast<float>(value);
    const VrtTypeName& t = VRT_TYPES[type];
    if (value < t.lowest) return t.lowest;
    if (value > t.highest) return t.highest;
    return std::round(value);
}

// Progress of one source as a share of all of them.
struct SourceProgress {
    ProgressMeter meter;
    ProgressMeter* outer;
    uint32_t index, count;
};

int reportSourceProgress(void* context, uint64_t done, uint64_t total) {
    SourceProgress* p = static_cast<SourceProgress*>(context);
    constexpr uint64_t STEPS = 1u << 20;
    const uint64_t within = total ? (done >= total ? STEPS : done * STEPS / total) : 0;
    return progressContinues(p->outer, p->index * STEPS + within, p->count * STEPS);
}

// The source's cells the canvas takes, within the source and the canvas; 0
// when there are none, and the source is not read at all.
int cellsTaken(const VrtDataset* vrt, const SourcePlacement* place, uint32_t sourceWidth, uint32_t sourceHeight,
               SampleWindow* window) {
    const int64_t firstX = std::max({place->srcX, int64_t{0}, place->srcX - place->dstX});
    const int64_t firstY = std::max({place->srcY, int64_t{0}, place->srcY - place->dstY});
    const int64_t endX = std::min({place->srcX + place->columns, int64_t{sourceWidth},
                                   place->srcX + int64_t{vrt->width} - place->dstX});
    const int64_t endY = std::min({place->srcY + place->rows, int64_t{sourceHeight},
                                   place->srcY + int64_t{vrt->height} - place->dstY});
    if (endX <= firstX || endY <= firstY) return 0;
    *window = SampleWindow{static_cast<uint32_t>(firstX), static_cast<uint32_t>(firstY),
                           static_cast<uint32_t>(endX - firstX), static_cast<uint32_t>(endY - firstY)};
    return 1;
}

// The virtual raster whose sources are being read on this thread, so that a
// source that is a virtual raster itself, read through the format table,
// knows what it is nested in. Set only while a source is read.
thread_local const VrtChain* readingWithin = nullptr;

// Reads a source's header, and the samples of `window` when there is one,
// into its own grid, through the format table as any map is read: a reader
// that can read a part alone (a tiled GeoTIFF) reads only the blocks that
// meet the window.
int readSourceMap(const char* path, ElevationGrid* source, const VrtChain* chain, const SampleWindow* window) {
    const VrtChain* before = readingWithin;
    readingWithin = chain;
    // GDAL composes a source's stored values; the band's Offset and Scale
    // (gdalbuildvrt copies them from the sources) scale them once.
    if (source->raster) source->raster->unscaled = 1;
    const int ok = window ? readElevationWindow(path, source, window) : readElevationHeader(path, source);
    readingWithin = before;
    return ok;
}

// Copies a source's samples into the canvas, stored rows south first in both
// (the source's rows those of the part of it that was read).
void composeSource(const VrtDataset* vrt, const VrtSource* source, const SourcePlacement* place,
                   const ElevationGrid* from, SampleStore* canvas) {
    const SampleWindow* held = &from->raster->window;
    for (int64_t r = 0; r < place->rows; ++r) {
        const int64_t sy = place->srcY + r - held->row, dy = place->dstY + r;
        if (sy < 0 || sy >= from->height || dy < 0 || dy >= vrt->height) continue;
        const float* sourceRow = from->raster->samples + (from->height - 1 - static_cast<uint32_t>(sy)) *
                                                             static_cast<size_t>(from->width);
        float* row = storedRow(canvas, static_cast<uint32_t>(dy));
        for (int64_t c = 0; c < place->columns; ++c) {
            const int64_t sx = place->srcX + c - held->column, dx = place->dstX + c;
            if (sx < 0 || sx >= from->width || dx < 0 || dx >= vrt->width) continue;
            const float v = sourceRow[static_cast<uint32_t>(sx)];
            const uint32_t column = static_cast<uint32_t>(dx);
            if (v == NODATA_SENTINEL) {
                // A simple source writes its missing cells as missing; a
                // complex one with NODATA leaves what is under them.
                if (!source->hasNodata) row[column] = NODATA_SENTINEL;
                continue;
            }
            if (source->hasNodata && static_cast<double>(v) == source->nodata) continue;
            const double value = asBandType(vrt->dataType, v * source->scaleRatio + source->scaleOffset);
            row[column] = vrt->hasNodata && value == vrt->nodata ? NODATA_SENTINEL : static_cast<float>(value);
        }
    }
}

// The canvas's values through the band's scale and offset, into the store's
// range and missing rules, row by row.
void finishCanvas(const VrtDataset* vrt, SampleStore* canvas) {
    // In floats, as a GeoTIFF's reader scales its samples, so that a mosaic
    // of scaled GeoTIFFs holds the whole file's heights to the bit.
    const float scale = static_cast<float>(vrt->scale), offset = static_cast<float>(vrt->offset);
    for (uint32_t r = 0; r < vrt->height; ++r) {
        float* row = storedRow(canvas, r);
        for (uint32_t c = 0; c < vrt->width; ++c) {
            if (row[c] == NODATA_SENTINEL) storeMissing(canvas, row, c);
            else storeSample(canvas, row, c, offset != 0.0f ? row[c] * scale + offset : row[c] * scale);
        }
    }
}

// A source that could not be read: a lack of memory is the virtual raster's
// too (the host reports memory apart from damage), anything else names the
// source's own reason.
int refuseSource(ElevationGrid* grid, uint32_t index, const ElevationGrid* map, const char* fallback) {
    const char* reason = map->failureReason[0] ? map->failureReason : fallback;
    if (std::strstr(reason, ": no memory"))
        return refuseElevationFile(grid, "no memory to read source %u (%s)", index + 1, reason);
    return refuseElevationFile(grid, "source %u: %s", index + 1, reason);
}

// The header pass: every source's header is read, so that a missing or
// unreadable source, or one at another resolution, is refused before any
// samples are allocated, and the canvas is held to what its sources hold.
int checkSources(const char* path, ElevationGrid* grid, const VrtDataset* vrt, const VrtChain* chain) {
    uint64_t sourceSamples = 0;
    for (uint32_t i = 0; i < vrt->sourceCount; ++i) {
        const VrtSource* source = &vrt->sources[i];
        if (!source->fileName || !source->fileName[0])
            return refuseElevationFile(grid, "source %u names no file", i + 1);
        if (startsWithText(source->fileName, "/vsi")) {
            return refuseElevationFile(grid, "source %u is a GDAL virtual file (%.60s); Terravane reads files from "
                                             "the file system only: unpack or download it first", i + 1,
                                       source->fileName);
        }
        char* sourceFile = sourcePath(path, source);
        if (!sourceFile) return refuseElevationFile(grid, "no memory for the name of source %u", i + 1);
        ElevationGrid map;
        initElevationGrid(&map);
        int ok = readSourceMap(sourceFile, &map, chain, nullptr);
        SourcePlacement place;
        if (!ok) {
            refuseSource(grid, i, &map, "it cannot be read");
        } else {
            ok = placeSource(grid, source, i, map.width, map.height, &place);
            sourceSamples += uint64_t{map.width} * map.height;
        }
        releaseElevationGrid(&map);
        releaseMemory(sourceFile);
        if (!ok) return 0;
    }
    const uint64_t canvas = uint64_t{vrt->width} * vrt->height;
    if (canvas > CANVAS_FREE_SAMPLES && canvas / CANVAS_PER_SOURCE_SAMPLE > sourceSamples) {
        return refuseElevationFile(grid, "its canvas of %s x %s samples is more than 64 times what its sources hold "
                                         "(%s samples)", groupedNumber(vrt->width).text,
                                   groupedNumber(vrt->height).text, groupedNumber(sourceSamples).text);
    }
    return 1;
}

// The sample pass: the canvas filled with the band's missing value (or 0),
// then each source over it in order.
int composeSources(const char* path, ElevationGrid* grid, const VrtDataset* vrt, const VrtChain* chain) {
    SampleStore canvas;
    initSampleStore(&canvas, grid, 1);
    const float empty = vrt->hasNodata ? NODATA_SENTINEL : 0.0f;
    for (uint32_t i = 0; i < grid->sampleCount; ++i) grid->raster->samples[i] = empty;
    SourceProgress progress;
    std::memset(&progress, 0, sizeof progress);
    progress.meter.report = reportSourceProgress;
    progress.meter.context = &progress;
    progress.outer = grid->progress;
    progress.count = vrt->sourceCount;
    for (uint32_t i = 0; i < vrt->sourceCount; ++i) {
        if (!progressContinues(grid->progress, uint64_t{i} << 20, uint64_t{vrt->sourceCount} << 20))
            return refuseElevationFile(grid, "stopped");
        const VrtSource* source = &vrt->sources[i];
        char* sourceFile = sourcePath(path, source);
        if (!sourceFile) return refuseElevationFile(grid, "no memory for the name of source %u", i + 1);
        ElevationGrid map;
        initElevationGrid(&map);
        progress.index = i;
        map.progress = grid->progress ? &progress.meter : nullptr;
        map.workers = grid->workers;
        SourcePlacement place;
        SampleWindow window;
        int ok = readSourceMap(sourceFile, &map, chain, nullptr) &&
                 placeSource(grid, source, i, map.width, map.height, &place);
        if (ok && cellsTaken(vrt, &place, map.width, map.height, &window)) {
            ok = readSourceMap(sourceFile, &map, chain, &window);
            if (ok) composeSource(vrt, source, &place, &map, &canvas);
        }
        if (!ok) refuseSource(grid, i, &map, "its samples cannot be read");
        if (progress.meter.stopped && grid->progress) grid->progress->stopped = 1;
        releaseElevationGrid(&map);
        releaseMemory(sourceFile);
        if (!ok) return 0;
    }
    finishCanvas(vrt, &canvas);
    storeSampleRange(&canvas);
    return progressContinues(grid->progress, uint64_t{vrt->sourceCount} << 20, uint64_t{vrt->sourceCount} << 20);
}

// Sizes from the SRS and transform, by the model rule GeoTIFF uses, so that
// a virtual raster over a GeoTIFF is sized as the file is.
int setVrtSizes(ElevationGrid* grid, const VrtDataset* vrt) {
    CoordinateSystem crs;
    crsFromWkt("", &crs);
    if (vrt->srs && vrt->srs[0] && !crsFromSrsText(vrt->srs, &crs)) crs.given = 1;
    if (!vrt->hasTransform) return 1;
    MapExtent extent;
    if (!extentOfTransform(&vrt->transform, vrt->width, vrt->height, &extent)) {
        return refuseElevationFile(grid, "its GeoTransform is rotated or sheared; Terravane reads north-up maps "
                                         "only: warp it north-up first (gdalwarp)");
    }
    const RealWorldSizes sizes = sizesOfExtent(&crs, &extent, grid);
    applyRealWorldSizes(grid, &sizes);
    return 1;
}

void describeVrt(const VrtDataset* vrt, MapGeoreference* described) {
    if (vrt->hasTransform && vrt->transform.t[2] == 0.0 && vrt->transform.t[4] == 0.0) {
        described->hasTransform = 1;
        described->transform = vrt->transform;
    }
    if (vrt->srs) std::snprintf(described->srs, sizeof described->srs, "%s", vrt->srs);
    described->hasNodata = vrt->hasNodata;
    described->nodata = vrt->nodata;
    described->dataType = VRT_TYPES[vrt->dataType].name;
}

int readVrtMap(const char* path, ByteStream* s, ElevationGrid* grid, int withSamples) {
    const VrtChain* outer = readingWithin;
    for (const VrtChain* c = outer; c; c = c->outer) {
        if (samePath(c->path, path))
            return refuseElevationFile(grid, "it includes itself through %s (a cycle)", baseNameOf(outer->path));
    }
    if (outer && outer->depth >= VRT_DEPTH_CAP)
        return refuseElevationFile(grid, "virtual rasters are nested more than %u deep", VRT_DEPTH_CAP);
    VrtDataset vrt;
    const VrtChain chain = {path, outer, outer ? outer->depth + 1 : 1};
    int ok = parseVrt(grid, s, streamSize(path, s), &vrt);
    if (ok && !withSamples) {
        grid->width = vrt.width;
        grid->height = vrt.height;
        if (grid->raster->described) describeVrt(&vrt, grid->raster->described);
        ok = setVrtSizes(grid, &vrt) && checkSources(path, grid, &vrt, &chain);
    } else if (ok) {
        ok = vrt.width == grid->width && vrt.height == grid->height ? composeSources(path, grid, &vrt, &chain)
                                                                    : refuseElevationFile(grid, "it changed while "
                                                                                                "it was read");
        // An integer band holds whole values, then the band's scale steps them.
        const int integers = vrt.dataType != VRT_FLOAT32 && vrt.dataType != VRT_FLOAT64;
        grid->raster->terraceStep = integers ? std::fabs(vrt.scale) : 0.0;
    }
    releaseVrtDataset(&vrt);
    return ok;
}

}  // namespace

int readVrtHeader(const char* path, ElevationGrid* grid, ByteStream* s) {
    return readVrtMap(path, s, grid, 0);
}

int readVrtSamples(const char* path, ElevationGrid* grid, ByteStream* s) {
    // The XML is a few bytes of the work: the monitor hears the sources'.
    s->progress = nullptr;
    return readVrtMap(path, s, grid, 1);
}
