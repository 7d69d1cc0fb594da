// Geodesy of the readers: every rule that turns degrees, feet or northings
// into metres, side by side (what a coordinate system and a placement make
// of them is georeference.h's).
//
// The arithmetic is part of the result: where two readers round differently
// (single or double precision, the order of the products), they keep their
// own rule, each saying why, so that every map keeps the sizes it has always
// read with. Only rules that are the same to the last operation are shared.
#pragma once

#include <cstdint>

#include "grid.h"

constexpr double PI = 3.14159265358979323846;
// The international foot.
constexpr float FOOT_IN_METRES = 0.3048f;
// Fixed lengths of an arc-second, the defaults of every reading (the raster's
// metresPerArcSecondNS and metresPerArcSecondEW).
constexpr float METRES_PER_ARC_SECOND_NS = 30.87f;   // along a meridian
constexpr float METRES_PER_ARC_SECOND_EW = 30.922f;  // of longitude at the equator
// A quarter meridian of 10,002 km over 90 degrees: a northing's latitude.
constexpr double METRES_PER_DEGREE_OF_MERIDIAN = 10002000.0 / 90.0;

// Cells between the first and the last sample of n.
inline float cellsBetween(uint32_t n) { return n ? static_cast<float>(n - 1) : 0.0f; }

// A latitude in degrees is one within -90..90; a value beyond (a northing
// under a header taken as degrees) gives no degree-based sizes.
inline int isLatitude(double latitude) { return latitude >= -90.0 && latitude <= 90.0; }

// Real-world sizes from the spacing of columns and of rows, in metres:
// cellsBetween(width) x columnSpacing by cellsBetween(height) x rowSpacing.
void setSpacedSizes(ElevationGrid* grid, float columnSpacing, float rowSpacing);

// --- Arc-seconds at a latitude ------------------------------------------------------

// East-west metres of a cell of `arcSeconds` at `latitude` (degrees): the
// arc-seconds times the raster's single-precision length at the equator, times
// the cosine of the latitude in double precision, rounded once to single
// precision. ESRI grids, GeoTIFF and HGT tiles.
float arcSecondsAcross(const ElevationRaster* raster, float arcSeconds, double latitude);

// North-south metres of a cell of `arcSeconds`, in single precision. ESRI
// grids, GeoTIFF and USGS DEM.
float arcSecondsAlong(const ElevationRaster* raster, float arcSeconds);

// USGS DEM: as arcSecondsAcross, but the latitude is turned into half-turns in
// single precision (latitude / 360 x 2) before the double-precision cosine
// of its product with pi: the DEM reader has always rounded there, and its
// sizes differ from the rule above in the last bits.
float demArcSecondsAcross(const ElevationRaster* raster, float arcSeconds, float latitude);

// HGT: the north-south extent of a tile, the cell count times the spacing in
// arc-seconds first, then times the metres: the tile reader has always
// multiplied in this order, which rounds differently from
// cellsBetween(height) x arcSecondsAlong.
float hgtExtentAlong(const ElevationRaster* raster, float cells, float arcSeconds);

// --- Northings and projected units -------------------------------------------------------

// The latitude of a BIL's ULYMAP written as a northing in a unit of
// `metresPerUnit`: the product in single precision, divided by the metres of
// a degree of meridian in double, rounded to single.
float latitudeOfNorthing(float northing, float metresPerUnit);

// Mercator projections stretch lengths by 1 / cos(latitude): their metres
// are not ground metres.
enum MercatorKind {
    MERCATOR_NONE,
    MERCATOR_SPHERICAL,   // Web Mercator: the WGS 84 equator's radius, on a sphere
    MERCATOR_ELLIPSOIDAL, // Mercator on the WGS 84 ellipsoid
};

// The latitude (degrees) of a Mercator northing in metres, by the inverse of
// the projection (false northing 0).
double mercatorLatitude(double northing, MercatorKind kind);

// Ground metres per projected metre at a map whose centre lies at the given
// northing: the cosine of the centre's latitude.
double mercatorGroundScale(double centreNorthing, MercatorKind kind);
