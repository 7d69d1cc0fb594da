// Heightmaps for game engines. See engine_heightmaps.h.
#include "engine_heightmaps.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "byte_sink.h"
#include "file_names.h"
#include "image_writers.h"

#include "hostabi/lwhost.h"

namespace {

// Both size lists must stay in ascending order: defaultEngineSize takes the first entry that is
// large enough and falls back on the last as the largest.
const std::vector<uint32_t> UNREAL_SIZES = {127, 253, 505, 1009, 2017, 4033, 8129};
const std::vector<uint32_t> UNITY_SIZES = {33, 65, 129, 257, 513, 1025, 2049, 4097};

// The received image at (x, y) in its own pixels, bilinear between the four
// around, clamped to its edges.
float bilinearAt(const float* pixels, uint32_t width, uint32_t height, double x, double y) {
    // Width and height must be at least 1 here: they are unsigned, so a zero would wrap round in
    // the subtraction. makeEngineHeightmap refuses such images first.
    const double fx = std::min(std::max(x, 0.0), double(width - 1));
    const double fy = std::min(std::max(y, 0.0), double(height - 1));
    const uint32_t x0 = static_cast<uint32_t>(fx), y0 = static_cast<uint32_t>(fy);
    // At the last column or row the second neighbour falls back on the first, so the read stays
    // inside the image; the fraction is 0 there anyway.
    const uint32_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    // The fractions weigh the farther neighbours: x = 2.25 takes 0.75 of column 2 and 0.25 of
    // column 3.
    const double tx = fx - x0, ty = fy - y0;
    const double top = pixels[size_t(y0) * width + x0] * (1 - tx) + pixels[size_t(y0) * width + x1] * tx;
    const double bottom = pixels[size_t(y1) * width + x0] * (1 - tx) + pixels[size_t(y1) * width + x1] * tx;
    return static_cast<float>(top * (1 - ty) + bottom * ty);
}

// Maps 0..1 to 0..65535, rounding to the nearest level: 0.5 gives 32767.5 + 0.5 = 32768. The
// negated test sends NaN to 0 along with negatives, and values from 1 up are capped, so the cast
// never overflows.
uint16_t levelOf(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 1.0) return 65535;
    return static_cast<uint16_t>(value * 65535.0 + 0.5);
}

std::string number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

struct RawJob {
    const EngineHeightmap* heightmap;
};

// Writes bare samples with no header, low byte first whatever the machine's own order: level
// 0x1234 becomes 34 12. A size of 505 makes 505 * 505 * 2 = 510050 bytes. Each row is one sink
// write, and the first refused one ends the job.
int writeRawThrough(ByteSink* sink, const void* data) {
    const EngineHeightmap* h = static_cast<const RawJob*>(data)->heightmap;
    std::vector<uint8_t> row(2 * size_t(h->size));
    for (uint32_t y = 0; y < h->size; ++y) {
        for (uint32_t x = 0; x < h->size; ++x) {
            const uint16_t level = h->levels[size_t(y) * h->size + x];
            row[2 * x] = static_cast<uint8_t>(level & 0xFF);
            row[2 * x + 1] = static_cast<uint8_t>(level >> 8);
        }
        if (!sinkBytes(sink, row.data(), row.size())) return 0;
    }
    return 1;
}

}  // namespace

// Any engine value other than ENGINE_UNREAL gets the Unity list.
const std::vector<uint32_t>& engineSizes(int engine) { return engine == ENGINE_UNREAL ? UNREAL_SIZES : UNITY_SIZES; }

// Picks the smallest size that loses no samples along the longer side: a 600 x 400 map gives 1009
// for Unreal and 1025 for Unity. A map beyond the largest size gets that size and is sampled down.
uint32_t defaultEngineSize(int engine, uint32_t width, uint32_t height) {
    const uint32_t longer = std::max(width, height);
    for (uint32_t size : engineSizes(engine))
        if (size >= longer) return size;
    return engineSizes(engine).back();
}

std::string engineEndings(int engine) { return engine == ENGINE_UNREAL ? ".png or .r16" : ".raw (or .r16)"; }

// The comparison is exact, so the ending must come in lower case with its dot. Keep the accepted
// endings in step with the text of engineEndings.
int engineTakesEnding(int engine, const std::string& ending) {
    if (engine == ENGINE_UNREAL) return ending == ".png" || ending == ".r16";
    return ending == ".raw" || ending == ".r16";
}

// Reads pixels as 0..1 between the map's lowest and highest elevation, first row north. Both
// refusals come before anything is stored, so on 0 the heightmap is as it was and reason is set.
int makeEngineHeightmap(int engine, uint32_t size, const float* pixels, uint32_t width, uint32_t height,
                        const InputMap& input, EngineHeightmap* h, std::string* reason) {
    const std::vector<uint32_t>& sizes = engineSizes(engine);
    // Accepting only listed sizes also keeps size - 1 above zero for the divisions below.
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) {
        std::string list;
        for (uint32_t s : sizes) list += (list.empty() ? "" : ", ") + std::to_string(s);
        *reason = std::string(engine == ENGINE_UNREAL ? "Unreal" : "Unity") + " takes " + list + " samples per side, not " +
                  std::to_string(size);
        return 0;
    }
    if (!input.map || !input.map->samplesRead || width < 1 || height < 1) {
        *reason = "the map's elevation range is not known";
        return 0;
    }
    h->engine = engine;
    h->size = size;
    h->levels.assign(size_t(size) * size, 0);
    // Corner samples on corner samples: the heightmap's first and last
    // samples are the map's.
    const double stepX = width > 1 ? double(width - 1) / (size - 1) : 0.0;
    // A single row gives step 0, so every output row repeats it. Otherwise 1009 rows into 505
    // samples step by 1008 / 504 = 2, and the last sample lands on row 1008.
    const double stepY = height > 1 ? double(height - 1) / (size - 1) : 0.0;
    for (uint32_t y = 0; y < size; ++y) {
        // Unity's first row is the southern edge: the image's last.
        const uint32_t fileRow = engine == ENGINE_UNITY ? size - 1 - y : y;
        for (uint32_t x = 0; x < size; ++x)
            h->levels[size_t(fileRow) * size + x] = levelOf(bilinearAt(pixels, width, height, x * stepX, y * stepY));
    }
    const MapDescription& map = *input.map;
    h->lowElevation = map.minElevation;
    h->highElevation = map.maxElevation;
    h->hasRealElevation = inputHasRealElevation(input);
    h->hasRealSizes = map.hasRealWorldSizes;
    // Without real-world sizes, a metre per sample.
    h->sizeXMetres = map.hasRealWorldSizes ? map.sizeX : double(width - 1);
    // Counts the gaps between samples, not the samples: 101 rows span 100 metres.
    h->sizeZMetres = map.hasRealWorldSizes ? map.sizeZ : double(height - 1);
    // The values for both engines are filled in whichever was asked for; engineSummary and
    // jsonEngine pick the ones that apply.
    const double relief = h->highElevation - h->lowElevation;
    // Unreal: a level is Z / 128 cm, so the 65535 steps span the relief.
    h->scaleX = h->sizeXMetres * 100.0 / (size - 1);
    h->scaleY = h->sizeZMetres * 100.0 / (size - 1);
    // A flat map has no relief to span, so it takes 100 instead of a scale of zero.
    h->scaleZ = relief > 0.0 ? relief * 100.0 * 128.0 / 65535.0 : 100.0;
    // Level 32768 sits at the location's own height, so the location is raised to bring level 0
    // down to the lowest elevation. With low 100 m and relief 655.35 m, scaleZ is 128 and the
    // location 10000 + 32768 = 42768 cm; level 0 then lies at 10000 cm, which is 100 m.
    h->locationZ = h->lowElevation * 100.0 + 32768.0 * h->scaleZ / 128.0;
    h->terrainWidth = h->sizeXMetres;
    h->terrainLength = h->sizeZMetres;
    h->terrainHeight = relief;
    // Level 0 is the terrain's base, so the lowest elevation becomes its position and the height
    // holds only the relief.
    h->positionY = h->lowElevation;
    return 1;
}

int writeEngineHeightmap(const std::string& path, const EngineHeightmap& h, std::string* reason) {
    // The path's ending alone chooses the format here; anything but .png is written raw.
    if (lowerEnding(path) == ".png") {
        // 16-bit grey through the PNG writer: a level k as k / 65535, which
        // it rounds back to k.
        std::vector<float> values(h.levels.size());
        for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(h.levels[i] / 65535.0);
        // The view only points into values, which must outlive the write.
        ImageView image{LWIMTYP_GREYFP, h.size, h.size, reinterpret_cast<const uint8_t*>(values.data())};
        return writeImageFile(path, IMAGE_FILE_PNG, image, reason);
    }
    const RawJob job{&h};
    return writeFileThrough(path, writeRawThrough, &job, reason);
}

std::string engineSummary(const EngineHeightmap& h) {
    const std::string unit = h.hasRealElevation ? " m" : " (file units, taken as metres)";
    std::string text = "; " + std::to_string(h.size) + " x " + std::to_string(h.size) + " bilinear, levels 0..65535 = " +
                       number(h.lowElevation, 3) + ".." + number(h.highElevation, 3) + unit;
    if (h.engine == ENGINE_UNREAL) {
        text += "; Unreal Landscape: Scale X " + number(h.scaleX, 4) + ", Y " + number(h.scaleY, 4) + ", Z " +
                number(h.scaleZ, 6) + "; Location Z " + number(h.locationZ, 2) + " (cm)";
    } else {
        text += "; Unity Terrain: Width " + number(h.terrainWidth, 3) + ", Length " + number(h.terrainLength, 3) +
                ", Height " + number(h.terrainHeight, 3) + " (m), position y " + number(h.positionY, 3) +
                "; Import Raw: 16 bit, Windows byte order, " + std::to_string(h.size) +
                " x " + std::to_string(h.size) + ", Flip Vertically off";
    }
    if (!h.hasRealSizes) text += "; no real-world sizes: a metre per sample";
    return text;
}

// A null heightmap still writes the key, as null, so readers find "engine" either way.
void jsonEngine(JsonText* json, const EngineHeightmap* h) {
    if (!h) {
        jsonNull(json, "engine");
        return;
    }
    jsonOpenObject(json, "engine");
    jsonString(json, "name", h->engine == ENGINE_UNREAL ? "unreal" : "unity");
    jsonInteger(json, "size", h->size);
    jsonString(json, "resampling", "bilinear");
    // Must agree with the row order makeEngineHeightmap stores.
    jsonString(json, "firstRow", h->engine == ENGINE_UNREAL ? "north" : "south");
    jsonDouble(json, "lowElevation", h->lowElevation);
    jsonDouble(json, "highElevation", h->highElevation);
    jsonBool(json, "realWorldSizes", h->hasRealSizes);
    jsonBool(json, "realWorldElevation", h->hasRealElevation);
    if (h->engine == ENGINE_UNREAL) {
        jsonOpenObject(json, "landscape");
        jsonDouble(json, "scaleX", h->scaleX);
        jsonDouble(json, "scaleY", h->scaleY);
        jsonDouble(json, "scaleZ", h->scaleZ);
        jsonDouble(json, "locationZ", h->locationZ);
        jsonString(json, "unit", "centimetre");
        jsonCloseObject(json);
    } else {
        jsonOpenObject(json, "terrain");
        jsonDouble(json, "width", h->terrainWidth);
        jsonDouble(json, "length", h->terrainLength);
        jsonDouble(json, "height", h->terrainHeight);
        jsonDouble(json, "positionY", h->positionY);
        jsonInteger(json, "heightmapResolution", h->size);
        jsonString(json, "byteOrder", "little-endian (Windows)");
        // The rows are already stored south first for Unity, so flipping at import would turn the
        // terrain over.
        jsonBool(json, "flipVertically", 0);
        jsonString(json, "unit", "metre");
        jsonCloseObject(json);
    }
    jsonCloseObject(json);
}

// Looks for an x with digits on both sides and reports the first such run: tile_1009x505.png gives
// "1009x505", while alps_x12.png passes. An empty string means no warning.
std::string engineNameWarning(int engine, const std::string& path) {
    if (engine != ENGINE_UNREAL) return "";
    const std::string name = fileBaseName(path);
    for (size_t at = 0; at < name.size(); ++at) {
        if (name[at] != 'x' && name[at] != 'X') continue;
        // Both ends start around the x and widen over the digits; the cast to unsigned char is
        // needed because isdigit is undefined for negative values.
        size_t before = at, after = at + 1;
        while (before > 0 && std::isdigit(static_cast<unsigned char>(name[before - 1]))) --before;
        while (after < name.size() && std::isdigit(static_cast<unsigned char>(name[after]))) ++after;
        if (before < at && after > at + 1)
            return "Unreal reads \"" + name.substr(before, after - before) + "\" in the name " + name +
                   " as a tile's coordinates: rename the file to import it as one landscape";
    }
    return "";
}
