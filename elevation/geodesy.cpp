// Geodesy of the readers: degrees, feet and placements into metres (see
// geodesy.h for why each rule rounds as it does).
#include "geodesy.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "reader_text.h"

void setSpacedSizes(ElevationGrid* grid, float columnSpacing, float rowSpacing) {
    grid->hasRealWorldSizes = 1;
    grid->sizeX = cellsBetween(grid->width) * columnSpacing;
    grid->sizeZ = cellsBetween(grid->height) * rowSpacing;
}

// --- Arc-seconds at a latitude ------------------------------------------------------

float arcSecondsAcross(const ElevationRaster* raster, float arcSeconds, double latitude) {
    const float atEquator = arcSeconds * raster->metresPerArcSecondEW;
    const double cosine = std::cos(latitude * 2.0 * PI / 360.0);
    return static_cast<float>(cosine * atEquator);
}

float arcSecondsAlong(const ElevationRaster* raster, float arcSeconds) {
    return arcSeconds * raster->metresPerArcSecondNS;
}

float demArcSecondsAcross(const ElevationRaster* raster, float arcSeconds, float latitude) {
    const float turns = latitude / 360.0f * 2.0f;
    const double cosine = std::cos(static_cast<double>(turns) * PI);
    const float atEquator = arcSeconds * raster->metresPerArcSecondEW;
    return static_cast<float>(cosine * atEquator);
}

float hgtExtentAlong(const ElevationRaster* raster, float cells, float arcSeconds) {
    return cells * arcSeconds * raster->metresPerArcSecondNS;
}

void setDegreeSizes(ElevationGrid* grid, float cellX, float cellY, double latitude) {
    setSpacedSizes(grid, arcSecondsAcross(grid->raster, cellX * 3600.0f, latitude),
                   arcSecondsAlong(grid->raster, cellY * 3600.0f));
}

// --- Northings and projected units -------------------------------------------------------

float latitudeOfNorthing(float northing, float metresPerUnit) {
    return static_cast<float>(northing * metresPerUnit / METRES_PER_DEGREE_OF_MERIDIAN);
}

float projectedUnitFromWkt(const char* text) {
    const char* last = nullptr;
    for (const char* p = text; *p; ++p) {
        if (startsWithWord(p, "UNIT[")) last = p;
    }
    if (!last) return 1.0f;
    const char* nameStart = last + std::strlen("UNIT[");
    const char* nameEnd = std::strchr(nameStart, ',');
    if (!nameEnd) return 1.0f;
    int foot = 0;
    for (const char* p = nameStart; p < nameEnd; ++p) {
        if (startsWithWord(p, "FOOT") || startsWithWord(p, "FEET")) foot = 1;
    }
    if (!foot) return 1.0f;
    // A factor far from a foot's is no foot's: the international one then.
    double factor = 0.0;
    if (convertReal(nameEnd + 1, &factor) && factor > 0.2 && factor < 0.4) return static_cast<float>(factor);
    return FOOT_IN_METRES;
}

// --- Degrees or lengths ----------------------------------------------------------------

int cellSizeIsLength(const GridPlacement* place, const PrjUnits* prj, float* metresPerUnit) {
    *metresPerUnit = 1.0f;
    if (prj->kind == PRJ_PROJECTED) *metresPerUnit = prj->metresPerUnit;
    if (prj->kind != PRJ_NONE) return prj->kind == PRJ_PROJECTED;
    const int offGlobeX = place->hasX && (place->firstX < -180.0 || place->lastX > 180.0);
    const int offGlobeY = place->hasY && (place->firstY < -90.0 || place->lastY > 90.0);
    return offGlobeX || offGlobeY || place->atOrigin || place->cellSize >= 1.0f;
}

int geotiffCellsAreMetres(const ModelPlacement* place) {
    if (place->cellX >= 1.0 || place->cellY >= 1.0) return 1;
    if (!place->hasCorners) return 1;
    if (place->west == 0.0 && place->south == 0.0) return 1;
    const double xs[] = {place->west, place->east}, ys[] = {place->north, place->south};
    for (double x : xs) {
        if (!(x >= -180.0 && x <= 180.0)) return 1;
    }
    for (double y : ys) {
        if (!(y >= -90.0 && y <= 90.0)) return 1;
    }
    return 0;
}

// --- Mercator -------------------------------------------------------------------------

namespace {

constexpr double WGS84_A = 6378137.0;
constexpr double WGS84_E = 0.0818191908426215;  // first eccentricity

// Finds "needle" in text, upper-cased letters compared alike; nullptr when absent.
const char* findWord(const char* text, const char* needle) {
    const size_t length = std::strlen(needle);
    for (const char* at = text; *at; ++at) {
        size_t i = 0;
        while (i < length && at[i] && lowerAscii(at[i]) == lowerAscii(needle[i])) ++i;
        if (i == length) return at;
    }
    return nullptr;
}

}  // namespace

MercatorKind mercatorFromWkt(const char* text) {
    const char* projection = findWord(text, "PROJECTION[");
    if (!projection) return MERCATOR_NONE;
    const char* name = projection + std::strlen("PROJECTION[");
    const char* end = std::strchr(name, ']');
    if (!end) return MERCATOR_NONE;
    char value[96];
    const size_t length = static_cast<size_t>(end - name) < sizeof value - 1 ? end - name : sizeof value - 1;
    std::memcpy(value, name, length);
    value[length] = '\0';
    if (!findWord(value, "Mercator") || findWord(value, "Transverse") || findWord(value, "Oblique"))
        return MERCATOR_NONE;
    // GDAL names Web Mercator's projection Mercator_1SP, and only the system's
    // name ("WGS 84 / Pseudo-Mercator") tells it from the ellipsoidal one.
    for (const char* spherical : {"Pseudo", "Popular Visualisation", "Auxiliary_Sphere", "Web_Mercator", "Web Mercator"})
        if (findWord(text, spherical)) return MERCATOR_SPHERICAL;
    return MERCATOR_ELLIPSOIDAL;
}

double mercatorLatitude(double northing, MercatorKind kind) {
    const double t = std::exp(-northing / WGS84_A);
    double phi = PI / 2 - 2 * std::atan(t);
    if (kind != MERCATOR_ELLIPSOIDAL) return phi * 180.0 / PI;
    // The ellipsoid's isometric latitude, inverted by the usual fixed point;
    // it settles to double precision in a handful of steps.
    for (int i = 0; i < 16; ++i) {
        const double es = WGS84_E * std::sin(phi);
        const double next = PI / 2 - 2 * std::atan(t * std::pow((1 - es) / (1 + es), WGS84_E / 2));
        if (std::fabs(next - phi) < 1e-15) {
            phi = next;
            break;
        }
        phi = next;
    }
    return phi * 180.0 / PI;
}

double mercatorGroundScale(double centreNorthing, MercatorKind kind) {
    return std::cos(mercatorLatitude(centreNorthing, kind) * PI / 180.0);
}

