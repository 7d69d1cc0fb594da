// The object import server: one call reads and conditions a map, shows the
// options panel, builds the terrain mesh and hands its points and triangles to
// the host, then releases everything.
//
// The host sees, on success: layer, pivot, the UV map, every point with its
// UV value, then each polygon with its surface tag, the surface (its
// smoothing angle) and done. A failure after the panel leaves the
// layer and whatever was created so far to the host, without surface or done.
// Three failures carry a message in the host's buffer ("Couldn't allocate
// memory for points.", "Couldn't create point.", "Couldn't create facet."),
// cut to the buffer's size with its terminating zero. A file that is missing,
// not recognised or bad (results 2, 1, 2) leaves the reading's one-line reason
// there too: the host shows the buffer for result 99 only, but a host that
// prints it tells the user which file failed and why.
//
// Progress goes to the host's monitor when it offers one (progress.h): init
// once after the version test, steps while the samples are read, the mesh is
// built and the points and polygons are handed over, done once on every way
// out. A user's abort ends the import with result 3 and no further call to
// the local: an object whose hand-over has begun gets no surface and no done,
// as after any other failure past the panel.
//
// Module-level data: only the three-entry point list of the polygon being
// created (and the panel's value records), rewritten on every use; the host
// runs one activation at a time.
#include "object_import.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "../elevation/condition.h"
#include "../elevation/formats.h"
#include "../elevation/grid.h"
#include "../elevation/terraces.h"
#include "../base/memory.h"
#include "../base/workers.h"
#include "../mesh/build_terrain_mesh.h"
#include "../mesh/mesh.h"
#include "activations.h"
#include "generation.h"
#include "load_map.h"
#include "panel.h"
#include "progress.h"

namespace {

LWPntID g_polygonPoints[3];

const char SURFACE_NAME[] = "Terravane";
const char NO_MEMORY_FOR_POINTS[] = "Couldn't allocate memory for points.";
const char POINT_REFUSED[] = "Couldn't create point.";
const char FACET_REFUSED[] = "Couldn't create facet.";
const char NO_MEMORY_FOR_HOLES[] = "Couldn't allocate memory to leave the holes open.";
const char NOTHING_OUTSIDE_HOLES[] = "No triangle is left outside the holes: fill them, or mesh more finely.";

// Points and polygons handed over between two looks at the progress.
constexpr uint32_t HAND_OVER_REPORT_INTERVAL = 1024;
// How many triangles ahead the hand-over asks for the points it will name.
constexpr uint32_t HAND_OVER_LOOKAHEAD = 16;

// The lists of the hand-over; whichever exist are released on the way out.
struct HandOverLists {
    LWPntID* points;  // one per mesh vertex, as the host returned them
    float* xs;        // one per mesh column
    float* zs;        // one per mesh row
};

// Positions along one axis, centred on the origin: entry i = size * coords[i] - size / 2.
void fillAxis(float* out, const float* coords, uint32_t count, float size) {
    const float half = size * 0.5f;
    for (uint32_t i = 0; i < count; ++i) out[i] = size * coords[i] - half;
}

// The surface's body: the smoothing angle alone, 89.5 degrees (1.562070
// radians, 0x3FC7F1E6 as a big-endian float), so that the terrain renders
// smooth; neighbouring triangles of a height field never meet at a right
// angle, so no edge stays sharp.
const uint8_t SURFACE_CHUNK[] = {'S', 'M', 'A', 'N', 0x00, 0x04, 0x3F, 0xC7, 0xF1, 0xE6};

const char UV_MAP_NAME[] = "Terravane";

// A sample of 0 (sea level) comes back from its normalised elevation as
// range * e + minimum, where e was rounded: a few units in the last place of
// the minimum off 0 (-5.96e-08 for a minimum of -1). Heights within two such
// units of 0 are 0; where the range does not span 0, or starts at it, none
// is (the tolerance is then -1, below every magnitude).
float seaLevelTolerance(const ElevationGrid* grid) {
    const float low = grid->minElevation, high = grid->maxElevation;
    if (!(low < 0.0f && high > 0.0f) && !(high < 0.0f && low > 0.0f)) return -1.0f;
    const float magnitude = std::fabs(low);
    return 2.0f * (std::nextafter(magnitude, INFINITY) - magnitude);
}

// Hands every vertex over as a point, each followed by its (u, v): the
// vertex's position on the map, 0 at the west and south edges, 1 at the east
// and north. Stored row 0 is the map's southern row for every reader, so the
// row position is v as it stands; a picture of the area, north up, drapes
// without further work.
int handOverPoints(LWObjectImport* local, const ElevationGrid* grid, const ImportOptions* options,
                   HandOverLists* lists, ImportProgress* progress, const char** message) {
    const TerrainMesh* mesh = grid->mesh;
    lists->points = allocArray<LWPntID>(mesh->vertexCount);
    if (!lists->points) {
        *message = NO_MEMORY_FOR_POINTS;
        return 0;
    }
    lists->xs = allocArray<float>(mesh->columnCount);
    lists->zs = allocArray<float>(mesh->rowCount);
    if (!lists->xs || !lists->zs) return 0;

    local->result = IPSTAT_OK;
    fillAxis(lists->xs, mesh->columnCoords, mesh->columnCount, options->meshSizeX);
    fillAxis(lists->zs, mesh->rowCoords, mesh->rowCount, options->meshSizeZ);
    local->vmap(local->data, LWVMAP_TXUV, 2, UV_MAP_NAME);

    const uint64_t items = uint64_t(mesh->vertexCount) + mesh->triangleCount;
    const float range = grid->maxElevation - grid->minElevation;
    const float seaLevel = seaLevelTolerance(grid);
    for (uint32_t v = 0; v < mesh->vertexCount; ++v) {
        if (v % HAND_OVER_REPORT_INTERVAL == 0 && !importProgressContinues(progress, v, items)) {
            local->result = IPSTAT_ABORT;
            return 0;
        }
        const MeshVertex* vertex = &mesh->vertices[v];
        float height = range * vertex->elevation + grid->minElevation;
        if (std::fabs(height) <= seaLevel) height = 0.0f;
        const LWFVector position = {lists->xs[vertex->column], height, lists->zs[vertex->row]};
        lists->points[v] = local->point(local->data, position);
        if (!lists->points[v]) {
            *message = POINT_REFUSED;
            local->result = IPSTAT_FAILED;
            return 0;
        }
        const float uv[2] = {mesh->columnCoords[vertex->column], mesh->rowCoords[vertex->row]};
        local->vmapVal(local->data, lists->points[v], uv);
    }
    return 1;
}

// Hands every triangle over as a polygon tagged with the surface.
int handOverPolygons(LWObjectImport* local, const TerrainMesh* mesh, const HandOverLists* lists,
                     ImportProgress* progress, const char** message) {
    const uint64_t items = uint64_t(mesh->vertexCount) + mesh->triangleCount;
    for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
        if (t % HAND_OVER_REPORT_INTERVAL == 0 &&
            !importProgressContinues(progress, uint64_t(mesh->vertexCount) + t, items)) {
            local->result = IPSTAT_ABORT;
            return 0;
        }
        // An adaptive mesh names its points in no order: ask for the points
        // of a triangle further on while this one is handed over.
        if (t + HAND_OVER_LOOKAHEAD < mesh->triangleCount) {
            const uint32_t* ahead = mesh->triangles[t + HAND_OVER_LOOKAHEAD].corner;
            for (int k = 0; k < 3; ++k) prefetchLine(&lists->points[ahead[k]]);
        }
        for (int k = 0; k < 3; ++k) g_polygonPoints[k] = lists->points[mesh->triangles[t].corner[k]];
        LWPolID polygon = local->polygon(local->data, LWPOLTYPE_FACE, 0, 3, g_polygonPoints);
        if (!polygon) {
            *message = FACET_REFUSED;
            local->result = IPSTAT_FAILED;
            return 0;
        }
        local->polTag(local->data, polygon, LWPTAG_SURF, SURFACE_NAME);
    }
    return 1;
}

// The surface and done, once everything was handed over.
void finishHandOver(LWObjectImport* local, ImportProgress* progress) {
    if (!finishImportPhase(progress)) {
        local->result = IPSTAT_ABORT;
        return;
    }
    if (local->result == IPSTAT_OK)
        local->surface(local->data, SURFACE_NAME, SURFACE_NAME, static_cast<int32_t>(sizeof SURFACE_CHUNK),
                       SURFACE_CHUNK, 0);
    local->done(local->data);
}

void handOverMesh(LWObjectImport* local, const ElevationGrid* grid, const ImportOptions* options,
                  HandOverLists* lists, ImportProgress* progress, const char** message) {
    if (handOverPoints(local, grid, options, lists, progress, message) &&
        handOverPolygons(local, grid->mesh, lists, progress, message))
        finishHandOver(local, progress);
}

// Everything between the version test and the release; every way out leaves
// the grid and the lists to the caller.
void importTerrainObject(LWObjectImport* local, GlobalFunc* global, ElevationGrid* grid, HandOverLists* lists,
                     ImportProgress* progress, const char** message) {
    // The reason lives in the grid record itself, which outlives the release
    // of what hangs from it: it is copied to the host after that release.
    if (!elevationFileExists(local->filename, grid)) {
        local->result = IPSTAT_BADFILE;
        *message = elevationFailureReason(grid);
        return;
    }
    const int loaded = loadConditionedMap(local->filename, grid, progress);
    if (loaded != IPSTAT_OK) {
        local->result = loaded;
        // A reader stopped by the user's abort fails like a short file; that
        // is no reason to give.
        if (loaded != IPSTAT_ABORT) *message = elevationFailureReason(grid);
        return;
    }
    const int32_t count = fullGridTriangleCount(grid);
    ImportOptions options;
    proposeImportOptions(grid, count, &options);
    if (!runImportOptionsPanel(global, grid, count, &options)) {
        local->result = IPSTAT_ABORT;
        return;
    }
    if (!refillHoles(grid, options.holeFill)) {
        local->result = IPSTAT_FAILED;
        *message = NO_MEMORY_FOR_HOLES;
        return;
    }
    applyTerraces(grid, options.terraces);

    local->result = IPSTAT_FAILED;
    local->layer(local->data, 1, nullptr);
    const LWFVector origin = {0.0f, 0.0f, 0.0f};
    local->pivot(local->data, origin);

    enterImportPhase(progress, PHASE_BUILDING);
    const int built =
        buildTerrainMesh(grid, triangleBudget(count, options.density), options.meshType, options.maxError);
    if (importAborted(progress) || (built && !finishImportPhase(progress))) {
        local->result = IPSTAT_ABORT;
        return;
    }
    if (!built) return;
    // Holes left open can take every triangle; an empty object is no import.
    if (grid->mesh->triangleCount == 0) {
        *message = NOTHING_OUTSIDE_HOLES;
        return;
    }
    // The mesh carries its own heights: the samples, most of the import's
    // memory on a large map, go before the host makes its copies of the mesh.
    releaseElevationSamples(grid);
    enterImportPhase(progress, PHASE_HANDING_OVER);
    handOverMesh(local, grid, &options, lists, progress, message);
}

void copyFailureMessage(LWObjectImport* local, const char* message) {
    if (!local->failedBuf || local->failedLen <= 0) return;
    size_t length = std::strlen(message);
    const size_t room = static_cast<size_t>(local->failedLen) - 1;
    if (length > room) length = room;
    std::memcpy(local->failedBuf, message, length);
    local->failedBuf[length] = '\0';
}

}  // namespace

void proposeImportOptions(ElevationGrid* grid, int32_t fullTriangleCount, ImportOptions* options) {
    options->meshSizeX = UNSIZED_MAP_SIDE;
    options->meshSizeZ = UNSIZED_MAP_SIDE;
    options->density = 0.1f;
    options->maxError = 0.01f;
    options->meshType = MESH_GRID_SMART_SPLIT;
    options->holeFill = FILL_RIM_MEAN;
    options->terraces = TERRACES_KEEP;

    if (grid->hasRealWorldSizes) {
        options->meshSizeX = grid->sizeX;
        options->meshSizeZ = grid->sizeZ;
    } else {
        if (!grid->hasRealWorldElevation) {
            grid->maxElevation = 1.0f;
            grid->minElevation = 0.0f;
        }
        const float width = static_cast<float>(grid->width);
        const float height = static_cast<float>(grid->height);
        if (grid->width > grid->height) options->meshSizeZ = height / width * UNSIZED_MAP_SIDE;
        if (grid->width < grid->height) options->meshSizeX = width / height * UNSIZED_MAP_SIDE;
    }

    if (fullTriangleCount > 100000000) {
        options->density = 0.001f;
    } else if (fullTriangleCount > 10000000) {
        options->density = 0.01f;
    }
}

// A positive density is honoured down to 2 triangles, the smallest mesh
// every mesher builds, rather than truncated to no budget at all.
uint32_t triangleBudget(int32_t fullTriangleCount, float density) {
    const float budget = static_cast<float>(fullTriangleCount) * density;
    if (density > 0.0f && fullTriangleCount > 0 && !(budget >= 2.0f)) return 2;
    if (!(budget > 0.0f)) return 0;
    if (budget >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(budget);
}

extern "C" int objectImportActivate(int version, GlobalFunc* global, void* localData, void*) {
    if (version != MODULE_GENERATION.objectImportVersion) return AFUNC_BADVERSION;
    LWObjectImport* local = static_cast<LWObjectImport*>(localData);

    ImportFrame frame;
    beginImport(&frame, local->monitor, OBJECT_PROGRESS_SHARES);
    HandOverLists lists = {nullptr, nullptr, nullptr};
    const char* message = nullptr;
    importTerrainObject(local, global, &frame.grid, &lists, &frame.progress, &message);

    releaseMemory(lists.points);
    releaseMemory(lists.xs);
    releaseMemory(lists.zs);
    endImport(&frame);
    if (local->result != IPSTAT_OK && message) copyFailureMessage(local, message);
    return AFUNC_OK;
}
