// Terraces smoothed within their step.
//
// A map stored in steps q (whole metres, grey levels) tells of each sample
// only the interval [v - q/2, v + q/2] that its true height lies in. The
// smoothing looks for the smoothest surface that keeps every valid sample
// inside its interval (and inside 0..1): the least curvature energy
//
//     E = sum over runs of three valid cells along a row or a column of
//         (s[a] - 2 s[b] + s[c])^2
//
// under the box constraints. A plane has no energy, so slopes are kept as
// they are; only runs of three valid cells count, so the map's border and
// the holes' rims are free ends (nothing pulls an edge level with anything
// beyond it: no edge sags), and the remembered hole cells, which carry no
// interval, keep their fill and take no part.
//
// Solved by projected relaxation (successive over-relaxation of Gauss-Seidel
// on E, each new value clamped into its interval) in a cascade over a
// pyramid: level k + 1 averages the
// valid cells of each 2 x 2 block of level k, with intervals of the same
// half-width around the averages (the true surface's block means lie within
// them), and is solved first; its solution, interpolated bilinearly and
// clamped, starts level k. The coarse levels carry the wide terraces'
// shapes that relaxation alone would need thousands of sweeps to spread;
// each level's sweeps settle the detail of its own scale.
//
// Memory: each level keeps the iterate as an offset from its data in
// 1/32767ths of the half step (int16; -32768 marks a cell that takes no
// part): 2 bytes a sample at the map's own level, whose data are the
// samples themselves; the coarser levels' data (floats, a third of the
// samples) and the offsets of two of them at a time: under 4 bytes a sample
// in all (the benchmark measures it). Nothing is written to the samples before everything is
// allocated, so a refused allocation leaves the map as it was.
//
// Threads: the cells are relaxed in five colours, (c + 3 r) mod 5, and no
// two cells of a colour share a stencil, so each colour's pass is shared
// among bands of rows and gives the same bytes for any split; the
// arithmetic is single precision in a fixed order, with contraction off for
// the core, so every thread count writes the same samples.
#include "terraces.h"

#include <cmath>
#include <cstring>

#include "../base/memory.h"
#include "../base/shared_work.h"
#include "../base/workers.h"
#include "formats.h"
#include "grid.h"
#include "readers.h"

namespace {

constexpr int16_t EXCLUDED = INT16_MIN;
constexpr float OFFSET_STEPS = 32767.0f;
// Over-relaxation of each projected Gauss-Seidel step (1: none; below 2 for
// convergence). Measured on the synthetic shapes at 601 x 601, 8 sweeps:
// RMS from the true surface 0.07 q at 1.5, 0.04 q at 1.8.
constexpr float OVER_RELAXATION = 1.8f;
// The pyramid ends at a level no side of which is longer than this.
constexpr uint32_t COARSEST_SIDE = 24;
constexpr uint32_t MAX_LEVELS = 34;
// Sweeps at the coarsest level (a few hundred cells), at each level between,
// and at the map's own (see the figures in bench/terrace_figures.cpp).
constexpr uint32_t COARSEST_SWEEPS = 200;
constexpr uint32_t COARSE_SWEEPS = 10;
constexpr uint32_t FINE_SWEEPS = 4;
// Rows of one band, at least, when a sweep is shared.
constexpr uint32_t BAND_ROWS_MIN = 16;
constexpr uint32_t BANDS_PER_THREAD = 4;

struct Level {
    uint32_t width;
    uint32_t height;
    float* data;       // the interval centres; level 0: the samples
    int16_t* offsets;  // the iterate: data + offset * unit; EXCLUDED: no part
};

inline int isExcluded(int16_t offset) { return offset == EXCLUDED; }

// The offset of a value, clamped into 0..1 and into the interval, rounded
// half up; written without branches. NaN gives the offset of 0.0.
inline int16_t encodeOffset(float value, float centre, float inverse) {
    float v = value > 0.0f ? value : 0.0f;
    v = v < 1.0f ? v : 1.0f;
    float x = (v - centre) * inverse;
    x = x > -OFFSET_STEPS ? x : -OFFSET_STEPS;
    x = x < OFFSET_STEPS ? x : OFFSET_STEPS;
    // Rounded half up: shifted to be positive, truncated, shifted back.
    return static_cast<int16_t>(static_cast<int32_t>(x + (OFFSET_STEPS + 1.5f)) - int32_t(OFFSET_STEPS + 1.0f));
}

inline float valueOf(float centre, int16_t offset, float unit) {
    return centre + static_cast<float>(offset) * unit;
}

// One run of three valid cells (d is NaN when a cell is missing): its
// share of the gradient and of the diagonal.
inline void addTerm(float d, float coefficient, float* g, float* weight) {
    if (d == d) {
        *g += coefficient * d;
        *weight += coefficient * coefficient;
    }
}

// Projected successive over-relaxation in five colours: cell (r, c) has
// colour (c + 3 r) mod 5, and no two cells of one colour meet in the
// stencil (offsets up to 2 along a row or a column), so each colour's cells
// are updated in place independently of each other, in bands of rows, and
// the result is the same for any split.
struct ColourPass {
    const Level* level;
    float unit;
    uint32_t colour;
    uint32_t bandRows;
};

inline float cellValue(const Level* level, size_t i, float unit) {
    const int16_t o = level->offsets[i];
    return isExcluded(o) ? NAN : valueOf(level->data[i], o, unit);
}

void colourBand(void* context, uint32_t band, uint32_t) {
    const ColourPass* pass = static_cast<const ColourPass*>(context);
    const Level* level = pass->level;
    const uint32_t w = level->width, h = level->height;
    const float unit = pass->unit, inverse = 1.0f / unit;
    const uint32_t a = band * pass->bandRows;
    const uint32_t b = a + pass->bandRows < h ? a + pass->bandRows : h;
    for (uint32_t r = a; r < b; ++r) {
        const uint32_t first = (pass->colour + 5 * 3 - (3 * r) % 5) % 5;
        const size_t row = size_t(r) * w;
        for (uint32_t c = first; c < w; c += 5) {
            const size_t i = row + c;
            if (isExcluded(level->offsets[i])) continue;
            const float s = valueOf(level->data[i], level->offsets[i], unit);
            float next;
            if (c >= 2 && c + 2 < w && r >= 2 && r + 2 < h) {
                const float gx = cellValue(level, i - 2, unit) - 4.0f * cellValue(level, i - 1, unit) + 6.0f * s -
                                 4.0f * cellValue(level, i + 1, unit) + cellValue(level, i + 2, unit);
                const float gy = cellValue(level, i - 2 * size_t(w), unit) - 4.0f * cellValue(level, i - w, unit) +
                                 6.0f * s - 4.0f * cellValue(level, i + w, unit) +
                                 cellValue(level, i + 2 * size_t(w), unit);
                next = s - OVER_RELAXATION / 12.0f * (gx + gy);
            } else {
                next = NAN;
            }
            if (next != next) {
                float g = 0.0f, weight = 0.0f;
                auto at = [&](int64_t dr, int64_t dc) -> float {
                    const int64_t rr = int64_t(r) + dr, cc = int64_t(c) + dc;
                    if (rr < 0 || cc < 0 || rr >= int64_t(h) || cc >= int64_t(w)) return NAN;
                    return cellValue(level, size_t(rr) * w + size_t(cc), unit);
                };
                const float m2 = at(0, -2), m1 = at(0, -1), p1 = at(0, 1), p2 = at(0, 2);
                const float u2 = at(-2, 0), u1 = at(-1, 0), d1 = at(1, 0), d2 = at(2, 0);
                addTerm(m2 - 2.0f * m1 + s, 1.0f, &g, &weight);
                addTerm(m1 - 2.0f * s + p1, -2.0f, &g, &weight);
                addTerm(s - 2.0f * p1 + p2, 1.0f, &g, &weight);
                addTerm(u2 - 2.0f * u1 + s, 1.0f, &g, &weight);
                addTerm(u1 - 2.0f * s + d1, -2.0f, &g, &weight);
                addTerm(s - 2.0f * d1 + d2, 1.0f, &g, &weight);
                if (weight == 0.0f) continue;
                next = s - OVER_RELAXATION * g / weight;
            }
            level->offsets[i] = encodeOffset(next, level->data[i], inverse);
        }
    }
}

void overRelaxLevel(const Level* level, float unit, uint32_t sweeps, uint32_t threads, WorkerPool* pool) {
    ColourPass pass = {level, unit, 0, level->height};
    uint32_t bands = 1;
    if (threads > 1) {
        const uint32_t wanted = threads * BANDS_PER_THREAD;
        pass.bandRows = (level->height + wanted - 1) / wanted;
        if (pass.bandRows < BAND_ROWS_MIN) pass.bandRows = BAND_ROWS_MIN;
        bands = (level->height + pass.bandRows - 1) / pass.bandRows;
    }
    for (uint32_t i = 0; i < sweeps; ++i) {
        for (pass.colour = 0; pass.colour < 5; ++pass.colour) {
            if (bands > 1) runWorkerTasks(pool, bands, colourBand, &pass);
            else colourBand(&pass, 0, 0);
        }
    }
}

// Level k + 1's data: the mean of the valid cells of each 2 x 2 block of
// level k (NaN where none is valid), and its offsets: 0 or EXCLUDED.
void restrictLevel(const Level* fine, Level* coarse) {
    const uint32_t w = coarse->width, h = coarse->height;
    for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t c = 0; c < w; ++c) {
            float sum = 0.0f;
            float count = 0.0f;
            for (uint32_t dr = 0; dr < 2; ++dr) {
                const uint32_t fr = 2 * r + dr;
                if (fr >= fine->height) continue;
                for (uint32_t dc = 0; dc < 2; ++dc) {
                    const uint32_t fc = 2 * c + dc;
                    if (fc >= fine->width) continue;
                    const size_t i = size_t(fr) * fine->width + fc;
                    if (isExcluded(fine->offsets[i])) continue;
                    sum += fine->data[i];
                    count += 1.0f;
                }
            }
            const size_t i = size_t(r) * w + c;
            coarse->data[i] = count > 0.0f ? sum / count : NAN;
            coarse->offsets[i] = count > 0.0f ? 0 : EXCLUDED;
        }
    }
}

// Starts level k from the solution of level k + 1: cubic (Catmull-Rom)
// between the coarse cells' centres where the 4 x 4 coarse cells around are
// all inside and valid, else bilinear among the valid ones of the 2 x 2 (a
// valid cell's own parent always is); clamped into the intervals. Each task
// writes its own rows.
struct Prolongation {
    const Level* coarse;
    Level* fine;
    float unit;
    uint32_t bandRows;
};

// A fine cell's coarse neighbours along one axis, nearest first for the
// bilinear road, and the cubic's four from the lowest.
struct AxisTaps {
    uint32_t near, far;   // bilinear: weights 0.75, 0.25
    int64_t first;        // cubic: first of four, weights CUBIC_EVEN or CUBIC_ODD
    int odd;
};

const float CUBIC_EVEN[4] = {-0.0234375f, 0.2265625f, 0.8671875f, -0.0703125f};
const float CUBIC_ODD[4] = {-0.0703125f, 0.8671875f, 0.2265625f, -0.0234375f};

AxisTaps axisTaps(uint32_t f, uint32_t coarseCount) {
    AxisTaps t;
    const uint32_t p = f / 2;
    t.odd = f % 2;
    t.near = p;
    t.far = t.odd ? (p + 1 < coarseCount ? p + 1 : p) : (p > 0 ? p - 1 : p);
    t.first = t.odd ? int64_t(p) - 1 : int64_t(p) - 2;
    return t;
}

void prolongBand(void* context, uint32_t band, uint32_t) {
    const Prolongation* job = static_cast<const Prolongation*>(context);
    const Level* coarse = job->coarse;
    Level* fine = job->fine;
    const float unit = job->unit, inverse = 1.0f / job->unit;
    const uint32_t w = fine->width;
    const uint32_t a = band * job->bandRows;
    const uint32_t b = a + job->bandRows < fine->height ? a + job->bandRows : fine->height;
    const uint32_t cw = coarse->width, ch = coarse->height;
    for (uint32_t r = a; r < b; ++r) {
        const AxisTaps ty = axisTaps(r, ch);
        const int cubicRows = ty.first >= 0 && ty.first + 3 < int64_t(ch);
        const float* wy = ty.odd ? CUBIC_ODD : CUBIC_EVEN;
        for (uint32_t c = 0; c < w; ++c) {
            const size_t i = size_t(r) * w + c;
            if (isExcluded(fine->offsets[i])) continue;
            const AxisTaps tx = axisTaps(c, cw);
            float value = NAN;
            if (cubicRows && tx.first >= 0 && tx.first + 3 < int64_t(cw)) {
                const float* wx = tx.odd ? CUBIC_ODD : CUBIC_EVEN;
                float sum = 0.0f;
                for (int y = 0; y < 4; ++y) {
                    const size_t row = size_t(ty.first + y) * cw;
                    float across = 0.0f;
                    for (int x = 0; x < 4; ++x) {
                        const size_t j = row + size_t(tx.first + x);
                        across += wx[x] * valueOf(coarse->data[j], coarse->offsets[j], unit);
                    }
                    sum += wy[y] * across;
                }
                value = sum;  // NaN when any of the sixteen takes no part
            }
            if (value != value) {
                const uint32_t rs[2] = {ty.near, ty.far};
                const uint32_t cs[2] = {tx.near, tx.far};
                const float weights[2] = {0.75f, 0.25f};
                float sum = 0.0f, total = 0.0f;
                for (int y = 0; y < 2; ++y) {
                    for (int x = 0; x < 2; ++x) {
                        const size_t j = size_t(rs[y]) * cw + cs[x];
                        if (isExcluded(coarse->offsets[j])) continue;
                        const float weight = weights[y] * weights[x];
                        sum += weight * valueOf(coarse->data[j], coarse->offsets[j], unit);
                        total += weight;
                    }
                }
                if (!(total > 0.0f)) continue;
                value = sum / total;
            }
            fine->offsets[i] = encodeOffset(value, fine->data[i], inverse);
        }
    }
}

void prolongLevel(const Level* coarse, Level* fine, float unit, uint32_t bands, WorkerPool* pool) {
    Prolongation job = {coarse, fine, unit, (fine->height + bands - 1) / bands};
    if (bands > 1) runWorkerTasks(pool, bands, prolongBand, &job);
    else prolongBand(&job, 0, 0);
}

size_t cellsOf(uint32_t w, uint32_t h) { return size_t(w) * h; }

}  // namespace

void noteTerraceStep(ElevationGrid* grid) {
    ElevationRaster* raster = grid->raster;
    if (!raster || !raster->samples) return;
    switch (raster->format) {
        case FORMAT_HGT:
        case FORMAT_HGT_ARCHIVE:
        case FORMAT_VISTA_DEM:
        case FORMAT_PGM:
        case FORMAT_PNG:
        case FORMAT_USGS_DEM:
            raster->terraceStep = 1.0;
            return;
        case FORMAT_BIL:
            raster->terraceStep = raster->sampleFormat == SAMPLE_FORMAT_FLOAT ? 0.0 : 1.0;
            return;
        case FORMAT_FLT:
            if (raster->sampleBits && raster->sampleFormat != SAMPLE_FORMAT_FLOAT) {
                raster->terraceStep = 1.0;
                return;
            }
            break;
        case FORMAT_ASC: break;
        default: return;  // a reader's own step, or none
    }
    // ESRI grids of floats: a step of 1 when every valid sample is whole.
    const float* samples = raster->samples;
    int seen = 0;
    for (uint32_t i = 0; i < grid->sampleCount; ++i) {
        const float v = samples[i];
        if (v == NODATA_SENTINEL) continue;
        if (!(std::fabs(v) < 16777216.0f) || v != std::trunc(v)) {
            raster->terraceStep = 0.0;
            return;
        }
        seen = 1;
    }
    raster->terraceStep = seen ? 1.0 : 0.0;
}

int smoothTerraces(ElevationGrid* grid, TerraceReport* report) {
    if (report) std::memset(report, 0, sizeof *report);
    ElevationRaster* raster = grid->raster;
    if (!raster || !raster->samples || !(raster->terraceStep > 0.0)) return 1;
    const uint32_t width = grid->width, height = grid->height;
    if (width < 3 && height < 3) return 1;
    const double exactHalf = raster->terraceStep * 0.5;
    const float half = static_cast<float>(exactHalf);
    const float unit = half / OFFSET_STEPS;
    if (!(unit > 0.0f) || !std::isfinite(half)) return 1;

    // The pyramid's shape.
    Level levels[MAX_LEVELS];
    uint32_t levelCount = 1;
    levels[0] = {width, height, raster->samples, nullptr};
    while (levelCount < MAX_LEVELS) {
        const Level& last = levels[levelCount - 1];
        if (last.width <= COARSEST_SIDE && last.height <= COARSEST_SIDE) break;
        levels[levelCount] = {(last.width + 1) / 2, (last.height + 1) / 2, nullptr, nullptr};
        ++levelCount;
    }
    size_t coarseCells = 0;
    for (uint32_t l = 1; l < levelCount; ++l) coarseCells += cellsOf(levels[l].width, levels[l].height);
    const size_t slotA = levelCount > 1 ? cellsOf(levels[1].width, levels[1].height) : 0;
    const size_t slotB = levelCount > 2 ? cellsOf(levels[2].width, levels[2].height) : 0;

    uint32_t threads = 1;
    if (grid->workers && uint64_t(grid->sampleCount) >= SHARED_CONDITIONING_SAMPLES) threads = workerShare(grid->workers);
    WorkerPool* pool = threads > 1 ? grid->workers : nullptr;

    int16_t* fineOffsets = allocArray<int16_t>(grid->sampleCount);
    float* coarseData = coarseCells ? allocArray<float>(coarseCells) : nullptr;
    int16_t* coarseOffsets = slotA + slotB ? allocArray<int16_t>(slotA + slotB) : nullptr;
    if (!fineOffsets || (coarseCells && !coarseData) || (slotA + slotB && !coarseOffsets)) {
        releaseMemory(fineOffsets);
        releaseMemory(coarseData);
        releaseMemory(coarseOffsets);
        return 0;
    }
    levels[0].offsets = fineOffsets;
    for (uint32_t i = 0; i < raster->holeCellCount; ++i) fineOffsets[raster->holeCells[i]] = EXCLUDED;
    size_t placed = 0;
    for (uint32_t l = 1; l < levelCount; ++l) {
        levels[l].data = coarseData + placed;
        placed += cellsOf(levels[l].width, levels[l].height);
        levels[l].offsets = coarseOffsets + (l % 2 == 1 ? 0 : slotA);
    }

    // Down: each level's data from the one below. Levels share two slots of
    // offsets, rewritten on the way up, so only the data are kept here; the
    // excluded marks are written again when a level is started.
    for (uint32_t l = 1; l < levelCount; ++l) restrictLevel(&levels[l - 1], &levels[l]);
    // Up: the coarsest from its data, each finer one from the coarser's solution.
    for (uint32_t l = levelCount; l-- > 0;) {
        Level* level = &levels[l];
        if (l + 1 < levelCount) {
            if (l > 0) {
                const size_t n = cellsOf(level->width, level->height);
                for (size_t i = 0; i < n; ++i) level->offsets[i] = level->data[i] == level->data[i] ? 0 : EXCLUDED;
            }
            prolongLevel(&levels[l + 1], level, unit, threads > 1 ? threads * BANDS_PER_THREAD : 1, pool);
        }
        const uint32_t sweeps = l == 0 ? FINE_SWEEPS : l + 1 == levelCount ? COARSEST_SWEEPS : COARSE_SWEEPS;
        overRelaxLevel(level, unit, sweeps, threads, pool);
    }

    // The samples, moved by their offsets.
    float* samples = raster->samples;
    for (uint32_t i = 0; i < grid->sampleCount; ++i) {
        if (isExcluded(fineOffsets[i])) continue;
        const float stored = samples[i];
        float v = valueOf(stored, fineOffsets[i], unit);
        if (v < 0.0f) v = 0.0f;
        if (v > 1.0f) v = 1.0f;
        // Rounding must not carry a sample past its half step.
        while (std::fabs(double(v) - double(stored)) > exactHalf) v = std::nextafter(v, stored);
        samples[i] = v;
    }
    if (report) {
        report->levels = levelCount;
        report->sweeps = FINE_SWEEPS;
        report->bytes = grid->sampleCount * sizeof(int16_t) + coarseCells * sizeof(float) +
                        (slotA + slotB) * sizeof(int16_t);
    }
    releaseMemory(fineOffsets);
    releaseMemory(coarseData);
    releaseMemory(coarseOffsets);
    return 1;
}
