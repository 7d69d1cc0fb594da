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
// begin as well. The choice travels through a module-level value record of its
// own, rewritten on every use. A map with missing samples gets the "Fill
// holes" popup (panel.h) below the choice; "Smooth" re-fills the holes
// before anything is allocated for the image.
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
#include "../elevation/memory.h"
#include "activations.h"
#include "generation.h"
#include "load_map.h"
#include "panel.h"
#include "progress.h"

namespace {

LWValue g_importAsValue;

const char* IMPORT_AS_ITEMS[] = {"Greyscale floating point", "Greyscale 8-bit", "RGB floating point", "RGB 8-bit",
                                 nullptr};

struct PixelLayout {
    int pixelType;           // passed to begin
    uint32_t bytesPerPixel;  // of the line buffer; 0: the stored row is sent itself
};

const PixelLayout PIXEL_LAYOUTS[] = {
    {LWIMTYP_GREYFP, 0},
    {LWIMTYP_GREY8, 1},
    {LWIMTYP_RGBFP, 12},
    {LWIMTYP_RGBA32, 4},
};
const int32_t PIXEL_LAYOUT_COUNT = sizeof PIXEL_LAYOUTS / sizeof PIXEL_LAYOUTS[0];

// Shows the "Import As" choice, and for a map with missing samples the
// "Fill holes" popup below it. Answers 1 with *item and *fill set when the
// user confirmed; 0 when cancelled or when the panel or a control could not
// be made.
int askImageOptions(const LWPanelFuncs* panels, const ElevationGrid* grid, int32_t* item, int32_t* fill) {
    LWPanelID panel = panels->create("Terravane Import Options", nullptr);
    if (!panel) return 0;
    LWPanControlDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.choice.type = LWT_CHOICE;
    desc.choice.items = IMPORT_AS_ITEMS;
    desc.choice.vertical = 1;
    LWControl* control = panels->addControl(panel, "ChoiceControl", &desc, "Import As");
    LWControl* holeFill = nullptr;
    if (control) {
        g_importAsValue.intv.type = LWT_INTEGER;
        g_importAsValue.intv.value = 0;
        control->set(control, CTL_VALUE, &g_importAsValue);
        if (mapHasHoles(grid)) holeFill = addHoleFillPopup(panels, panel);
    }
    int confirmed = 0;
    if (control && (holeFill || !mapHasHoles(grid))) {
        confirmed = panels->open(panel, PANF_BLOCKING | PANF_CANCEL);
        if (confirmed) {
            g_importAsValue.intv.type = LWT_INTEGER;
            control->get(control, CTL_VALUE, &g_importAsValue);
            *item = g_importAsValue.intv.value;
            if (holeFill) *fill = readHoleFill(holeFill);
        }
    }
    panels->destroy(panel);
    return confirmed != 0;
}

// The sample times 255 in single precision, truncated, its low byte. Samples
// are 0..1 after conditioning; the range test only keeps a value that is not
// a number, or far outside, from being an undefined conversion.
uint8_t sampleByte(float sample) {
    const float scaled = sample * 255.0f;
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
    return static_cast<uint8_t>(static_cast<int32_t>(scaled));
}

void fillLine(const ElevationGrid* grid, int32_t item, uint32_t row, void* line) {
    const uint32_t width = grid->width;
    if (item == 1) {
        uint8_t* out = static_cast<uint8_t*>(line);
        for (uint32_t c = 0; c < width; ++c) out[c] = sampleByte(sampleAt(grid, c, row));
    } else if (item == 2) {
        float* out = static_cast<float*>(line);
        for (uint32_t c = 0; c < width; ++c) {
            const float s = sampleAt(grid, c, row);
            out[3 * c] = s;
            out[3 * c + 1] = s;
            out[3 * c + 2] = s;
        }
    } else {
        uint8_t* out = static_cast<uint8_t*>(line);
        for (uint32_t c = 0; c < width; ++c) {
            const uint8_t b = sampleByte(sampleAt(grid, c, row));
            out[4 * c] = b;
            out[4 * c + 1] = b;
            out[4 * c + 2] = b;
            out[4 * c + 3] = 255;
        }
    }
}

// From the host's begin to the two dones. *line is the buffer for the
// 8-bit and RGB types (nullptr for grey float), already allocated.
int sendImage(LWImageLoaderLocal* local, const ElevationGrid* grid, int32_t item, void* line,
              ImportProgress* progress) {
    LWImageProtocol* protocol = local->begin(local->priv_data, PIXEL_LAYOUTS[item].pixelType);
    if (!protocol) return IPSTAT_FAILED;
    protocol->setSize(protocol->priv_data, static_cast<int>(grid->width), static_cast<int>(grid->height));
    enterImportPhase(progress, PHASE_HANDING_OVER);
    for (uint32_t i = 0; i < grid->height; ++i) {
        if (!importProgressContinues(progress, i, grid->height)) break;
        const void* pixels = line;
        if (item == 0) {
            pixels = rowSamples(grid, i);
        } else {
            fillLine(grid, item, i, line);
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

    const LWPanelFuncs* panels = static_cast<const LWPanelFuncs*>(global(MODULE_GENERATION.panelServices, 0));
    int32_t item = 0;
    int32_t fill = FILL_RIM_MEAN;
    if (!panels || !askImageOptions(panels, grid, &item, &fill)) return IPSTAT_ABORT;
    if (item < 0 || item >= PIXEL_LAYOUT_COUNT) return IPSTAT_FAILED;
    refillHoles(grid, fill);

    void* line = nullptr;
    if (PIXEL_LAYOUTS[item].bytesPerPixel != 0) {
        line = allocZeroed(grid->width, PIXEL_LAYOUTS[item].bytesPerPixel);
        if (!line) return IPSTAT_FAILED;
    }
    const int result = sendImage(local, grid, item, line, progress);
    releaseMemory(line);
    return result;
}

}  // namespace

extern "C" int imageImportActivate(int, GlobalFunc* global, void* localData, void*) {
    LWImageLoaderLocal* local = static_cast<LWImageLoaderLocal*>(localData);
    ImportProgress progress;
    initImportProgress(&progress, local->monitor, IMAGE_PROGRESS_SHARES);
    ElevationGrid grid;
    initElevationGrid(&grid);
    local->result = importElevationImage(local, global, &grid, &progress);
    releaseElevationGrid(&grid);
    releaseImportProgress(&progress);
    return AFUNC_OK;
}
