// Geodesy of the readers: degrees, feet and placements into metres (see
// geodesy.h for why each rule rounds as it does).
#include "geodesy.h"

#include <cmath>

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

// --- Northings and projected units -------------------------------------------------------

float latitudeOfNorthing(float northing, float metresPerUnit) {
    return static_cast<float>(northing * metresPerUnit / METRES_PER_DEGREE_OF_MERIDIAN);
}

// --- Mercator -------------------------------------------------------------------------

namespace {

constexpr double WGS84_A = 6378137.0;
constexpr double WGS84_E = 0.0818191908426215;  // first eccentricity

}  // namespace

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

