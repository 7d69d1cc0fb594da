// The image import server: reads and conditions a map, asks for a pixel type
// and sends the normalised elevations to the host line by line, one pixel per
// sample.
//
// Pixel types ("Import As"): grey float (each stored row is sent as it is),
// grey 8-bit, RGB float, RGBA 8-bit (alpha 255). 8-bit values are the sample
// times 255 in single precision, truncated. Stored row i goes out as line
// height - 1 - i, starting with stored row 0.
//
// Everything that can fail is settled before the host's begin: the line buffer
// is allocated first, so a failed import never leaves a begun image unfinished.
// A begin that answers no protocol ends the import with result 99 and nothing
// sent. A panel answer outside the four items fails the import (99) before
// begin as well. The panel is built in panel.cpp beside the object panel; a
// map with missing samples gets the "Fill holes" popup below the choice, and
// "Smooth" re-fills the holes before anything is allocated for the image; a
// map with a known step gets "Terraces" below that, whose "Smooth within
// step" follows the fill.
//
// Progress goes to the host's monitor when it offers one (progress.h): init
// once, steps while the samples are read and the lines sent, done once on
// every way out. A user's abort before begin ends the import with result 3
// and nothing begun; once begun, the image is closed with the protocol's done
// (an error) and the local's done, and nothing else is sent.
#include <cstdint>
#include <cstring>

#include "../elevation/condition.h"
#include "../elevation/grid.h"
#include "../elevation/terraces.h"
#include "../base/memory.h"
#include "../base/workers.h"
#include "activations.h"
#include "load_map.h"
#include "panel.h"
#include "progress.h"

namespace {

// One row per "Import As" item, in the order the panel lists them: what the
// host is told at begin and how a stored row becomes a line.
struct PixelLayout {
    const char* item;        // as the panel lists it
    int pixelType;           // passed to begin
    uint32_t copies;         // of the sample in each pixel; 0: the stored row is sent itself
    uint8_t floats;          // 1: each copy is the float sample; 0: its byte (sampleByte)
    uint8_t alpha;           // 1: an opaque alpha byte follows the copies
};

const PixelLayout PIXEL_LAYOUTS[] = {
    {"Greyscale floating point", LWIMTYP_GREYFP, 0, 1, 0},
    {"Greyscale 8-bit", LWIMTYP_GREY8, 1, 0, 0},
    {"RGB floating point", LWIMTYP_RGBFP, 3, 1, 0},
    {"RGB 8-bit", LWIMTYP_RGBA32, 3, 0, 1},
};
constexpr int32_t PIXEL_LAYOUT_COUNT = sizeof PIXEL_LAYOUTS / sizeof PIXEL_LAYOUTS[0];

// The panel's items, from the table; the host may keep pointing at them while
// the panel is up.
const char* g_importAsItems[PIXEL_LAYOUT_COUNT + 1];

// Bytes of a line buffer's pixel; 0 when the stored row is sent itself.
uint32_t bytesPerPixel(const PixelLayout& layout) {
    return layout.copies * (layout.floats ? sizeof(float) : 1) + layout.alpha;
}

// The sample times 255 in single precision, truncated, its low byte. Samples
// are 0..1 after conditioning; the range test only keeps a value that is not
// a number, or far outside, from being an undefined conversion.
uint8_t sampleByte(float sample) {
    const float scaled = sample * 255.0f;
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(scaled));
}

// A stored row as a line of the layout: each pixel the sample's copies, then
// the alpha byte where the layout has one.
void fillLine(const ElevationGrid* grid, const PixelLayout& layout, uint32_t row, void* line) {
    const uint32_t width = grid->width;
    const uint32_t stride = layout.copies + layout.alpha;
    if (layout.floats) {
        float* out = static_cast<float*>(line);
        for (uint32_t c = 0; c < width; ++c) {
            const float s = sampleAt(grid, c, row);
            for (uint32_t k = 0; k < layout.copies; ++k) out[stride * c + k] = s;
        }
    } else {
        uint8_t* out = static_cast<uint8_t*>(line);
        for (uint32_t c = 0; c < width; ++c) {
            const uint8_t b = sampleByte(sampleAt(grid, c, row));
            for (uint32_t k = 0; k < layout.copies; ++k) out[stride * c + k] = b;
            if (layout.alpha) out[stride * c + layout.copies] = 255;
        }
    }
}

// From the host's begin to the two dones. *line is the buffer for the
// 8-bit and RGB types (nullptr for grey float), already allocated.
int sendImage(LWImageLoaderLocal* local, const ElevationGrid* grid, const PixelLayout& layout, void* line,
              ImportProgress* progress) {
    LWImageProtocol* protocol = local->begin(local->priv_data, layout.pixelType);
    if (!protocol) return IPSTAT_FAILED;
    protocol->setSize(protocol->priv_data, static_cast<int>(grid->width), static_cast<int>(grid->height));
    enterImportPhase(progress, PHASE_HANDING_OVER);
    for (uint32_t i = 0; i < grid->height; ++i) {
        if (!importProgressContinues(progress, i, grid->height)) break;
        const void* pixels = line;
        if (layout.copies == 0) {
            pixels = rowSamples(grid, i);
        } else {
            fillLine(grid, layout, i, line);
        }
        protocol->sendLine(protocol->priv_data, static_cast<int>(grid->height - 1 - i), pixels);
    }
    if (importAborted(progress) || !finishImportPhase(progress)) {
        local->result = IPSTAT_ABORT;
        protocol->done(protocol->priv_data, IPSTAT_ABORT);
        local->done(local->priv_data, protocol);
        return IPSTAT_ABORT;
    }
    // The result is in place before the local's done: the host may read it there.
    local->result = protocol->done(protocol->priv_data, 0);
    local->done(local->priv_data, protocol);
    return local->result;
}

int importElevationImage(LWImageLoaderLocal* local, GlobalFunc* global, ElevationGrid* grid, ImportProgress* progress) {
    const int loaded = loadConditionedMap(local->filename, grid, progress);
    if (loaded != IPSTAT_OK) return loaded;

    for (int32_t i = 0; i < PIXEL_LAYOUT_COUNT; ++i) g_importAsItems[i] = PIXEL_LAYOUTS[i].item;
    g_importAsItems[PIXEL_LAYOUT_COUNT] = nullptr;
    int32_t item = 0;
    int32_t fill = FILL_RIM_MEAN;
    int32_t terraces = TERRACES_KEEP;
    if (!runImageOptionsPanel(global, grid, g_importAsItems, &item, &fill, &terraces)) return IPSTAT_ABORT;
    if (item < 0 || item >= PIXEL_LAYOUT_COUNT) return IPSTAT_FAILED;
    const PixelLayout& layout = PIXEL_LAYOUTS[item];
    refillHoles(grid, fill);
    applyTerraces(grid, terraces);

    void* line = nullptr;
    if (bytesPerPixel(layout) != 0) {
        line = allocZeroed(grid->width, bytesPerPixel(layout));
        if (!line) return IPSTAT_FAILED;
    }
    const int result = sendImage(local, grid, layout, line, progress);
    releaseMemory(line);
    return result;
}

}  // namespace

extern "C" int imageImportActivate(int, GlobalFunc* global, void* localData, void*) {
    LWImageLoaderLocal* local = static_cast<LWImageLoaderLocal*>(localData);
    ImportFrame frame;
    beginImport(&frame, local->monitor, IMAGE_PROGRESS_SHARES);
    local->result = importElevationImage(local, global, &frame.grid, &frame.progress);
    endImport(&frame);
    return AFUNC_OK;
}
