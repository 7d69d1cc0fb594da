// Conditioning: maps the samples onto 0..1 and fills the missing ones.
//
// normalizeSamples maps every valid sample linearly from the grid's elevation
// range onto 0..1 (samples outside the range are clamped; the range itself,
// in file units, is left as it is for the later stages). fillHoles then
// replaces every NODATA_SENTINEL: by default each region of missing samples
// takes the mean of the valid samples bordering it, weighted by contact (a
// valid cell touching three cells of the region counts three times); the
// other modes give every missing sample one value (a given elevation, the
// minimum or the maximum).
//
// Regions are 4-connected: left, right, above and below are neighbours,
// diagonal cells never are, so two holes meeting at a corner are two regions
// with two means. The flood fill is a scan-line fill: it treats a whole run of
// a row at once and keeps an explicit stack holding one seed per run of the
// neighbouring rows, so no call depth grows with a hole, which may cover the
// whole map. The order in which it visits runs decides the order in which the
// border samples are summed (and so the rounding of the mean): keep it.
// A region is filled in two passes: marked (REGION_MARKER) while its border is
// summed, then given its mean.
//
// FILL_SMOOTH starts from the rim means and re-fills the same cells so that
// each is the mean of its neighbours: the fill joins its border without a
// step (smooth_fill.cpp). The imports fill with the rim mean before their
// panel, as they always have, and remember the missing cells first
// (rememberHoleCells); a user who picks the smooth fill has the remembered
// cells re-filled (smoothHoleCells). When memory for either runs out, the
// rim means stay.
//
// Special cases: a flat range (minElevation == maxElevation) normalises every
// valid sample, and any fill value, to 0.0; a region with no valid neighbour
// at all (every sample missing) becomes 0.0. When the seed stack cannot grow,
// the fill that needed it stops where it is: cells already turned keep their
// new value, and nothing is reported; cells it leaves missing become 0.0 once
// every region has been visited, as a region without valid neighbours does.
#include "condition.h"

#include "../base/memory.h"
#include "../base/shared_work.h"
#include "smooth_fill.h"
#include "../base/workers.h"

namespace {

// The one missing-cell test every pass uses.
inline int isMissing(float sample) { return sample == NODATA_SENTINEL; }

// Last in, first out; the visiting order of the fill depends on it.
struct SeedStack {
    uint32_t* cells;  // row * width + column
    size_t count;
    size_t capacity;
};

constexpr size_t SEED_STACK_START = 64;

int pushSeed(SeedStack* stack, uint32_t cell) {
    if (stack->count == stack->capacity) {
        size_t grown = stack->capacity ? stack->capacity * 2 : SEED_STACK_START;
        void* cells = reallocZeroed(stack->cells, stack->capacity, grown, sizeof(uint32_t));
        if (!cells) return 0;
        stack->cells = static_cast<uint32_t*>(cells);
        stack->capacity = grown;
    }
    stack->cells[stack->count++] = cell;
    return 1;
}

// One scan-line fill: turns the 4-connected region of `target` cells around a
// seed into `replacement`. When measuring (marking a hole), every neighbour
// that is neither target nor replacement is a border sample and is summed.
struct ScanFill {
    float* samples;
    uint32_t width;
    uint32_t height;
    float target;
    float replacement;
    int measuring;
    double sum;
    uint32_t count;
};

inline void addBorder(ScanFill* f, float sample) {
    if (!f->measuring) return;
    f->sum += static_cast<double>(sample);
    f->count += 1;
}

// A cell of the row above or below the current run. One seed per run of
// target cells: `runOpen` is set at the first target cell of a run and
// cleared by a cell that ends it. While marking, a cell already marked is
// part of this very region: neither a border sample nor the end of a run.
// While replacing, every other value ends a run, also one equal to the fill
// value (a border sample of flat terrain holds exactly the mean).
inline int visitNeighbour(ScanFill* f, SeedStack* stack, uint32_t cell, int* runOpen) {
    const float sample = f->samples[cell];
    if (sample == f->target) {
        if (!*runOpen) {
            if (!pushSeed(stack, cell)) return 0;
            *runOpen = 1;
        }
    } else if (f->measuring && sample == f->replacement) {
        // already marked
    } else {
        addBorder(f, sample);
        *runOpen = 0;
    }
    return 1;
}

//          above:  . T T x T .      one seed for each run of T
//   popped run:  b R R R R R b    b: border ends (summed when measuring)
//          below:  T T T T . .
void runScanFill(ScanFill* f, uint32_t seed) {
    // Replacing a value by itself would never empty the stack.
    if (f->target == f->replacement) return;
    const uint32_t width = f->width;
    SeedStack stack = {nullptr, 0, 0};
    if (!pushSeed(&stack, seed)) return;
    while (stack.count > 0) {
        const uint32_t cell = stack.cells[--stack.count];
        if (f->samples[cell] != f->target) continue;  // reached meanwhile through another run
        const uint32_t row = cell / width;
        const uint32_t column = cell % width;
        float* line = f->samples + static_cast<size_t>(row) * width;

        line[column] = f->replacement;
        uint32_t leftmost = column;
        while (leftmost > 0) {
            if (line[leftmost - 1] != f->target) {
                addBorder(f, line[leftmost - 1]);
                break;
            }
            line[--leftmost] = f->replacement;
        }
        uint32_t rightmost = column;
        while (rightmost + 1 < width) {
            if (line[rightmost + 1] != f->target) {
                addBorder(f, line[rightmost + 1]);
                break;
            }
            line[++rightmost] = f->replacement;
        }

        int aboveOpen = 0, belowOpen = 0;
        const size_t rowStart = static_cast<size_t>(row) * width;
        for (uint32_t x = leftmost; x <= rightmost; ++x) {
            if (row > 0 && !visitNeighbour(f, &stack, static_cast<uint32_t>(rowStart - width + x), &aboveOpen)) {
                goto out_of_memory;
            }
            if (row + 1 < f->height &&
                !visitNeighbour(f, &stack, static_cast<uint32_t>(rowStart + width + x), &belowOpen)) {
                goto out_of_memory;
            }
        }
    }
out_of_memory:
    releaseMemory(stack.cells);
}

int holdsSamples(const ElevationGrid* grid) {
    return grid->raster && grid->raster->samples && grid->width > 0 && grid->height > 0 &&
           grid->sampleCount == grid->width * grid->height;
}

void startScanFill(ScanFill* f, ElevationGrid* grid, float target, float replacement, int measuring) {
    f->samples = grid->raster->samples;
    f->width = grid->width;
    f->height = grid->height;
    f->target = target;
    f->replacement = replacement;
    f->measuring = measuring;
    f->sum = 0.0;
    f->count = 0;
}

void fillWithRimMeans(ElevationGrid* grid) {
    const float* samples = grid->raster->samples;
    for (uint32_t row = 0; row < grid->height; ++row) {
        for (uint32_t column = 0; column < grid->width; ++column) {
            if (!isMissing(samples[static_cast<size_t>(row) * grid->width + column])) continue;
            double sum = 0.0;
            uint32_t count = 0;
            markHoleRegion(grid, column, row, &sum, &count, NODATA_SENTINEL, REGION_MARKER);
            // No valid neighbour at all: every sample of the map is missing.
            float mean = count > 0 ? static_cast<float>(sum / count) : 0.0f;
            replaceRegion(grid, column, row, REGION_MARKER, mean);
        }
    }
    // A fill that ran out of seed memory stopped where it was and left missing
    // cells behind; they take the value of a region without any valid
    // neighbour (0.0), so no sentinel reaches a mesh or an image.
    fillRemainingHoles(grid, grid->minElevation);
}

// --- passes sample by sample, in row bands -------------------------------------
//
// Each sample's new value depends on that sample alone, so a large map's
// passes are shared among the import's workers in bands of whole rows: every
// band writes its own samples, and the result is the same for any number of
// threads. Small maps (and imports without workers) run the band 0..count
// on the calling thread.

constexpr uint32_t BANDS_PER_THREAD = 4;

typedef void (*SamplePass)(void* context, float* samples, size_t first, size_t end);

struct BandJob {
    SamplePass pass;
    void* context;
    float* samples;
    size_t sampleCount;
    size_t bandSamples;  // whole rows
};

void runBand(void* context, uint32_t index, uint32_t) {
    const BandJob* job = static_cast<const BandJob*>(context);
    const size_t first = static_cast<size_t>(index) * job->bandSamples;
    if (first >= job->sampleCount) return;
    const size_t end = job->sampleCount - first < job->bandSamples ? job->sampleCount : first + job->bandSamples;
    job->pass(job->context, job->samples, first, end);
}

void runInBands(ElevationGrid* grid, SamplePass pass, void* context) {
    const uint32_t share = workerShare(grid->workers);
    if (share < 2 || grid->sampleCount < SHARED_CONDITIONING_SAMPLES) {
        pass(context, grid->raster->samples, 0, grid->sampleCount);
        return;
    }
    uint32_t bands = share * BANDS_PER_THREAD;
    if (bands > grid->height) bands = grid->height;
    const size_t rows = (grid->height + bands - 1) / bands;
    BandJob job = {pass, context, grid->raster->samples, grid->sampleCount, rows * grid->width};
    runWorkerTasks(grid->workers, bands, runBand, &job);
}

struct Normalization {
    float lowest;
    float highest;
    int flat;
    double span;
};

void normalizeBand(void* context, float* samples, size_t first, size_t end) {
    const Normalization* n = static_cast<const Normalization*>(context);
    const float lowest = n->lowest, highest = n->highest;
    const int flat = n->flat;
    const double span = n->span;
    for (size_t i = first; i < end; ++i) {
        const float v = samples[i];
        if (isMissing(v)) continue;
        if (flat) {
            samples[i] = 0.0f;
        } else if (v < lowest) {
            samples[i] = 0.0f;
        } else if (v > highest) {
            samples[i] = 1.0f;
        } else {
            samples[i] = static_cast<float>((static_cast<double>(v) - static_cast<double>(lowest)) / span);
        }
    }
}

void fillBand(void* context, float* samples, size_t first, size_t end) {
    const float value = *static_cast<const float*>(context);
    for (size_t i = first; i < end; ++i) {
        if (isMissing(samples[i])) samples[i] = value;
    }
}

}  // namespace

void normalizeSamples(ElevationGrid* grid) {
    if (!holdsSamples(grid)) return;
    Normalization n;
    n.lowest = grid->minElevation;
    n.highest = grid->maxElevation;
    n.flat = n.lowest == n.highest;
    n.span = static_cast<double>(n.highest) - static_cast<double>(n.lowest);
    runInBands(grid, normalizeBand, &n);
    // The step as a fraction of the range, as the samples now are; a flat
    // map has nothing to smooth.
    double& step = grid->raster->terraceStep;
    step = n.flat || !(step > 0.0) || !(n.span > 0.0) ? 0.0 : step / n.span;
}

void fillHoles(ElevationGrid* grid, int32_t mode, double value) {
    if (!holdsSamples(grid) || grid->raster->hasNodata != 1) return;
    switch (mode) {
        case FILL_RIM_MEAN:
            fillWithRimMeans(grid);
            return;
        case FILL_VALUE:
            fillRemainingHoles(grid, value);
            return;
        case FILL_MINIMUM:
            fillRemainingHoles(grid, grid->minElevation);
            return;
        case FILL_MAXIMUM:
            fillRemainingHoles(grid, grid->maxElevation);
            return;
        case FILL_SMOOTH:
            rememberHoleCells(grid);
            fillWithRimMeans(grid);
            smoothHoleCells(grid, nullptr);
            return;
        case FILL_OPEN:
            rememberHoleCells(grid);
            fillWithRimMeans(grid);
            grid->raster->holesOpen = grid->raster->holeCellCount > 0;
            return;
        default:
            return;
    }
}

void markHoleRegion(ElevationGrid* grid, uint32_t column, uint32_t row, double* sum, uint32_t* count,
                    float target, float marker) {
    if (!holdsSamples(grid) || column >= grid->width || row >= grid->height) return;
    ScanFill fill;
    startScanFill(&fill, grid, target, marker, 1);
    fill.sum = *sum;
    fill.count = *count;
    runScanFill(&fill, row * grid->width + column);
    *sum = fill.sum;
    *count = fill.count;
}

void replaceRegion(ElevationGrid* grid, uint32_t column, uint32_t row, float target, float value) {
    if (!holdsSamples(grid) || column >= grid->width || row >= grid->height) return;
    ScanFill fill;
    startScanFill(&fill, grid, target, value, 0);
    runScanFill(&fill, row * grid->width + column);
}

void fillRemainingHoles(ElevationGrid* grid, double value) {
    if (!holdsSamples(grid)) return;
    const float lowest = grid->minElevation;
    const float highest = grid->maxElevation;
    float normalized = 0.0f;  // a flat range maps everything to 0
    if (lowest != highest) {
        const float span = highest - lowest;
        normalized = static_cast<float>((value - static_cast<double>(lowest)) / static_cast<double>(span));
    }
    runInBands(grid, fillBand, &normalized);
}

int rememberHoleCells(ElevationGrid* grid) {
    if (!holdsSamples(grid) || grid->raster->hasNodata != 1 || grid->raster->holeCells) return 1;
    const float* samples = grid->raster->samples;
    uint32_t count = 0;
    for (uint32_t i = 0; i < grid->sampleCount; ++i) count += isMissing(samples[i]);
    if (count == 0) return 1;
    uint32_t* cells = allocArray<uint32_t>(count);
    if (!cells) return 0;
    uint32_t next = 0;
    for (uint32_t i = 0; i < grid->sampleCount; ++i)
        if (isMissing(samples[i])) cells[next++] = i;
    grid->raster->holeCells = cells;
    grid->raster->holeCellCount = count;
    return 1;
}

int smoothHoleCells(ElevationGrid* grid, SmoothFillReport* report) {
    if (!holdsSamples(grid) || !grid->raster->holeCells) {
        if (report) *report = SmoothFillReport{0, 0, 0, 0.0, 0};
        return 1;
    }
    return solveHoleCells(grid, grid->raster->holeCells, grid->raster->holeCellCount, report);
}
