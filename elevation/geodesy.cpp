// Geodesy of the readers: degrees, feet and placements into metres (see
// geodesy.h for why each rule rounds as it does).
#include "geodesy.h"

#include <cmath>
#include <cstring>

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
