// Georeference: coordinate systems and placements into real-world sizes (see
// georeference.h for the two rules and why each rounds as it does).
#include "georeference.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "reader_text.h"

namespace {

struct LinearUnit {
    uint16_t code;
    double metres;
};

// The GeoTIFF standard's table of linear units, and the EPSG units that
// writers use in their place. Double precision throughout: the foot here is
// not FOOT_IN_METRES (a float), whose rounding would change the sizes.
const LinearUnit LINEAR_UNITS[] = {
    {9001, 1.0},                   // metre
    {9002, 0.3048},                // foot
    {9003, 1200.0 / 3937.0},       // US survey foot
    {9004, 0.3048122530},          // modified American foot
    {9005, 0.3047972654},          // Clarke's foot
    {9006, 0.3047995102},          // Indian foot
    {9007, 0.201168402336805},     // link
    {9008, 0.201167824943759},     // Benoit's link
    {9009, 0.201167651215526},     // Sears's link
    {9010, 20.1167824943759},      // Benoit's chain
    {9011, 20.1167651215526},      // Sears's chain
    {9012, 0.914398414616029},     // Sears's yard
    {9013, 0.914398530744440},     // Indian yard
    {9014, 1.8288},                // fathom
    {9015, 1852.0},                // international nautical mile
    {9030, 1852.0},                // nautical mile (EPSG)
    {9036, 1000.0},                // kilometre (EPSG)
    {9093, 1609.344},              // statute mile (EPSG)
    {9096, 0.9144},                // yard (EPSG)
};

// The EPSG registry's systems whose unit is not the metre, by code, and its
// geographic systems, from PROJ's database at build time
// (tools/epsg_units.py): EPSG_UNIT_METRES, EPSG_PROJECTED_UNITS,
// EPSG_VERTICAL_UNITS (sorted by code) and EPSG_GEOGRAPHIC_CODES (sorted runs).
struct EpsgUnit {
    uint16_t code;
    uint8_t unit;  // index into EPSG_UNIT_METRES
};
struct EpsgRange {
    uint16_t first, last;
};
#include "epsg_units.inc"

// Metres per unit of an EPSG system given by code alone, 0 when the table
// holds none (a system in metres, or one it does not know).
template <size_t N>
double epsgMetres(const EpsgUnit (&table)[N], uint16_t code) {
    size_t low = 0, high = N;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (table[middle].code < code) low = middle + 1;
        else high = middle;
    }
    return low < N && table[low].code == code ? EPSG_UNIT_METRES[table[low].unit] : 0.0;
}

int epsgIsGeographic(uint16_t code) {
    for (const EpsgRange& range : EPSG_GEOGRAPHIC_CODES) {
        if (code >= range.first && code <= range.last) return 1;
    }
    return 0;
}

// Metres per unit of a linear unit code, or 0 when it is not in the table.
double metresPerUnit(uint16_t code) {
    for (const LinearUnit& unit : LINEAR_UNITS) {
        if (unit.code == code) return unit.metres;
    }
    return 0.0;
}

// Web Mercator (EPSG 3857, and 3785, its code before 2008) is spherical;
// World Mercator (3395) and a user-defined system with the Mercator
// transformation are on the ellipsoid.
MercatorKind mercatorOfCode(uint16_t projectedCsType, uint16_t coordTransform) {
    constexpr uint16_t CT_MERCATOR = 7;
    switch (projectedCsType) {
        case 3857:
        case 3785: return MERCATOR_SPHERICAL;
        case 3395: return MERCATOR_ELLIPSOIDAL;
        case GEOKEY_USER_DEFINED: return coordTransform == CT_MERCATOR ? MERCATOR_ELLIPSOIDAL : MERCATOR_NONE;
    }
    return MERCATOR_NONE;
}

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

// The Mercator kind a projected WKT names: a PROJECTION (WKT2: a METHOD) naming Mercator is
// spherical when the text names Web Mercator (GDAL's "Pseudo-Mercator",
// EPSG's "Popular Visualisation Pseudo Mercator", ESRI's
// "Mercator_Auxiliary_Sphere"), ellipsoidal otherwise; MERCATOR_NONE for any
// other projection (Transverse Mercator is not Mercator).
MercatorKind mercatorFromWkt(const char* text) {
    // WKT1 names the projection, WKT2 its conversion's method.
    const char* projection = findWord(text, "PROJECTION[");
    const char* name = projection ? projection + std::strlen("PROJECTION[") : nullptr;
    if (!projection && (projection = findWord(text, "METHOD[")) != nullptr) name = projection + std::strlen("METHOD[");
    if (!projection) return MERCATOR_NONE;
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

// The metres of a projected system's unit, from its WKT: its last
// UNIT["name", factor] is metre unless the name says foot, whose factor
// (international or US survey) is taken from the text. Single precision, as
// the ESRI grids' cell sizes are multiplied by it.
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

// The system's own EPSG code: the last AUTHORITY["EPSG","n"] of a WKT1 (the
// system's closes it) or ID["EPSG",n] of a WKT2; 0 without one.
uint16_t epsgOfWkt(const char* text) {
    uint16_t code = 0;
    for (const char* at = text; (at = findWord(at, "\"EPSG\"")) != nullptr; ++at) {
        const char* p = at + std::strlen("\"EPSG\"");
        while (*p == ' ' || *p == ',' || *p == '"') ++p;
        uint32_t value = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9' && value <= 65535; ++p, ++digits) value = value * 10 + (*p - '0');
        if (digits && value <= 65535) code = static_cast<uint16_t>(value);
    }
    return code;
}

// A one-degree tile's cell size is written rounded (0.000833333333): its
// rows may add up to a hair over a degree, and still span one.
constexpr double ONE_DEGREE_AND_ROUNDING = 1.0 + 1e-6;

// The latitude a grid in degrees takes its width at: the header's own (the
// lower edge, or a BIL's upper) while its rows span up to one degree, so that
// tiles keep the sizes they always had; the centre row's for wider grids,
// whose edge would make a grid from 60 to 84 degrees 60 % too wide and a
// global one a few nanometres wide.
double widthLatitude(const GridPlacement* place, float headerLatitude) {
    if (place->hasY && place->lastY - place->firstY > ONE_DEGREE_AND_ROUNDING)
        return (place->firstY + place->lastY) / 2.0;
    return headerLatitude;
}

// cellsBetween(width) x columnSpacing by cellsBetween(height) x rowSpacing,
// as setSpacedSizes rounds them.
RealWorldSizes spacedSizes(const ElevationGrid* grid, float columnSpacing, float rowSpacing) {
    RealWorldSizes sizes = {1, 0, cellsBetween(grid->width) * columnSpacing, cellsBetween(grid->height) * rowSpacing};
    return sizes;
}

RealWorldSizes degreeSizes(const ElevationGrid* grid, float cellX, float cellY, double latitude) {
    return spacedSizes(grid, arcSecondsAcross(grid->raster, cellX * 3600.0f, latitude),
                       arcSecondsAlong(grid->raster, cellY * 3600.0f));
}

}  // namespace

// --- Coordinate systems ---------------------------------------------------------------

void crsFromGeoKeys(const GeoKeys* keys, CoordinateSystem* crs) {
    std::memset(crs, 0, sizeof *crs);
    crs->given = keys->hasDirectory;
    crs->metresPerUnit = 1.0;
    if (keys->hasModelType && keys->modelType == GEOKEY_MODEL_GEOGRAPHIC) {
        crs->kind = CRS_GEOGRAPHIC;
        crs->epsg = keys->geographicCsType != GEOKEY_USER_DEFINED ? keys->geographicCsType : 0;
    } else if (keys->hasModelType && keys->modelType == GEOKEY_MODEL_PROJECTED) {
        crs->kind = CRS_PROJECTED;
        crs->epsg = keys->projectedCsType != GEOKEY_USER_DEFINED ? keys->projectedCsType : 0;
    }
    if (crs->kind != CRS_NONE) {
        if (keys->hasLinearUnits && keys->linearUnits == GEOKEY_USER_DEFINED && keys->hasLinearUnitSize) {
            crs->metresPerUnit = keys->linearUnitSize;
        } else if (keys->hasLinearUnits && metresPerUnit(keys->linearUnits) > 0.0) {
            crs->metresPerUnit = metresPerUnit(keys->linearUnits);
        } else if (!keys->hasLinearUnits && epsgMetres(EPSG_PROJECTED_UNITS, keys->projectedCsType) > 0.0) {
            // A system given by its EPSG code alone: the registry's unit.
            crs->metresPerUnit = epsgMetres(EPSG_PROJECTED_UNITS, keys->projectedCsType);
        }
    }
    crs->mercator = mercatorOfCode(keys->projectedCsType, keys->coordTransform);
    // An explicit unit key wins; a vertical system given by its EPSG code
    // alone (NAVD88 height in feet, 6360) takes the registry's unit.
    crs->heightMetres = keys->hasVerticalUnits ? metresPerUnit(keys->verticalUnits)
                                               : epsgMetres(EPSG_VERTICAL_UNITS, keys->verticalCsType);
}

void crsFromWkt(const char* text, CoordinateSystem* crs) {
    std::memset(crs, 0, sizeof *crs);
    crs->metresPerUnit = 1.0;
    const char* p = text;
    while (*p && isLineBlank(*p)) ++p;
    if (startsWithWord(p, "PROJCS") || startsWithWord(p, "PROJCRS") || startsWithWord(p, "LOCAL_CS")) {
        crs->kind = CRS_PROJECTED;
        crs->metresPerUnit = projectedUnitFromWkt(p);
        crs->mercator = mercatorFromWkt(p);
    } else if (startsWithWord(p, "GEOGCS") || startsWithWord(p, "GEOGCRS")) {
        crs->kind = CRS_GEOGRAPHIC;
    }
    if (crs->kind != CRS_NONE) {
        crs->given = 1;
        crs->epsg = epsgOfWkt(p);
    }
}

void crsFromEpsg(uint16_t code, CoordinateSystem* crs) {
    std::memset(crs, 0, sizeof *crs);
    crs->given = 1;
    crs->epsg = code;
    crs->metresPerUnit = 1.0;
    if (epsgIsGeographic(code)) {
        crs->kind = CRS_GEOGRAPHIC;
        return;
    }
    crs->kind = CRS_PROJECTED;
    const double metres = epsgMetres(EPSG_PROJECTED_UNITS, code);
    if (metres > 0.0) crs->metresPerUnit = metres;
    crs->mercator = mercatorOfCode(code, 0);
}

int crsFromSrsText(const char* text, CoordinateSystem* crs) {
    const char* p = text;
    while (*p && isLineBlank(*p)) ++p;
    if (lowerAscii(p[0]) == 'e' && lowerAscii(p[1]) == 'p' && lowerAscii(p[2]) == 's' && lowerAscii(p[3]) == 'g' &&
        p[4] == ':') {
        uint32_t code = 0;
        const char* digit = p + 5;
        for (; *digit >= '0' && *digit <= '9' && code <= 65535; ++digit) code = code * 10 + (*digit - '0');
        if (digit == p + 5 || code > 65535 || code == 0) {
            std::memset(crs, 0, sizeof *crs);
            crs->metresPerUnit = 1.0;
            return 0;
        }
        crsFromEpsg(static_cast<uint16_t>(code), crs);
        return 1;
    }
    crsFromWkt(p, crs);
    return crs->kind != CRS_NONE;
}

// --- Sizes -----------------------------------------------------------------------------

int extentOfTransform(const GeoTransform* transform, uint32_t width, uint32_t height, MapExtent* extent) {
    std::memset(extent, 0, sizeof *extent);
    const double* t = transform->t;
    if (t[2] != 0.0 || t[4] != 0.0) return 0;
    extent->cellX = std::fabs(t[1]);
    extent->cellY = std::fabs(t[5]);
    extent->hasCellSize = extent->cellX > 0.0 && extent->cellY > 0.0 && std::isfinite(extent->cellX) &&
                          std::isfinite(extent->cellY);
    // The same sums as a GeoTIFF's tiepoint and pixel scale, so that a
    // virtual raster over a GeoTIFF sizes it to the bit.
    const double xEnd = t[0] + width * t[1], yEnd = t[3] + height * t[5];
    extent->hasCorners = 1;
    extent->west = t[1] >= 0.0 ? t[0] : xEnd;
    extent->east = t[1] >= 0.0 ? xEnd : t[0];
    extent->north = t[5] <= 0.0 ? t[3] : yEnd;
    extent->south = t[5] <= 0.0 ? yEnd : t[3];
    return 1;
}

int geotiffCellsAreMetres(const MapExtent* extent) {
    if (extent->cellX >= 1.0 || extent->cellY >= 1.0) return 1;
    if (!extent->hasCorners) return 1;
    if (extent->west == 0.0 && extent->south == 0.0) return 1;
    const double xs[] = {extent->west, extent->east}, ys[] = {extent->north, extent->south};
    for (double x : xs) {
        if (!(x >= -180.0 && x <= 180.0)) return 1;
    }
    for (double y : ys) {
        if (!(y >= -90.0 && y <= 90.0)) return 1;
    }
    return 0;
}

// A georeferenced map has real-world elevation even when its sizes cannot be
// had (a geographic map without a latitude).
RealWorldSizes sizesOfExtent(const CoordinateSystem* crs, const MapExtent* extent, const ElevationGrid* grid) {
    RealWorldSizes none = {0, 0, 0.0f, 0.0f};
    if (!extent->hasCellSize) {
        none.hasElevation = crs->given;
        return none;
    }
    const int geographic = crs->kind != CRS_NONE ? crs->kind == CRS_GEOGRAPHIC : !geotiffCellsAreMetres(extent);
    const double metres = crs->kind != CRS_NONE ? crs->metresPerUnit : 1.0;
    // The centre's latitude in degrees, or its northing in the system's unit.
    const double latitude = (extent->north + extent->south) / 2.0, centreNorthing = latitude;
    if (!geographic) {
        // Mercator metres are ground metres only on the equator.
        const double ground = crs->mercator != MERCATOR_NONE && extent->hasCorners
                                  ? mercatorGroundScale(centreNorthing * metres, crs->mercator)
                                  : 1.0;
        return spacedSizes(grid, static_cast<float>(extent->cellX * metres * ground),
                           static_cast<float>(extent->cellY * metres * ground));
    }
    if (extent->hasCorners && isLatitude(latitude)) {
        return degreeSizes(grid, static_cast<float>(extent->cellX), static_cast<float>(extent->cellY), latitude);
    }
    none.hasElevation = 1;
    return none;
}

int cellSizeIsLength(const GridPlacement* place, const CoordinateSystem* prj, float* metresPerUnit) {
    *metresPerUnit = 1.0f;
    if (prj->kind == CRS_PROJECTED) *metresPerUnit = static_cast<float>(prj->metresPerUnit);
    if (prj->kind != CRS_NONE) return prj->kind == CRS_PROJECTED;
    const int offGlobeX = place->hasX && (place->firstX < -180.0 || place->lastX > 180.0);
    const int offGlobeY = place->hasY && (place->firstY < -90.0 || place->lastY > 90.0);
    return offGlobeX || offGlobeY || place->atOrigin || place->cellSize >= 1.0f;
}

RealWorldSizes sizesOfGridHeader(const CoordinateSystem* prj, const GridPlacement* place, float cellX, float cellY,
                                 float headerLatitude, const ElevationGrid* grid) {
    float unit = 1.0f;
    if (cellSizeIsLength(place, prj, &unit)) {
        RealWorldSizes sizes = spacedSizes(grid, cellX * unit, cellY * unit);
        if (prj->mercator != MERCATOR_NONE && place->hasY) {
            // Mercator metres are ground metres only on the equator.
            const double centre = (place->firstY + place->lastY) / 2.0 * unit;
            const double scale = mercatorGroundScale(centre, prj->mercator);
            sizes.sizeX = static_cast<float>(sizes.sizeX * scale);
            sizes.sizeZ = static_cast<float>(sizes.sizeZ * scale);
        }
        return sizes;
    }
    const double latitude = widthLatitude(place, headerLatitude);
    if (isLatitude(latitude)) return degreeSizes(grid, cellX, cellY, latitude);
    RealWorldSizes none = {0, 1, 0.0f, 0.0f};
    return none;
}

void applyRealWorldSizes(ElevationGrid* grid, const RealWorldSizes* sizes) {
    grid->hasRealWorldSizes = sizes->hasSizes;
    if (sizes->hasSizes) {
        grid->sizeX = sizes->sizeX;
        grid->sizeZ = sizes->sizeZ;
    } else {
        grid->sizeX = grid->sizeZ = UNSIZED_MAP_SIDE;
    }
    if (sizes->hasElevation) grid->hasRealWorldElevation = 1;
}

void setNorthUpTransform(MapGeoreference* place, double west, double north, double cellX, double cellY) {
    place->hasTransform = 1;
    place->transform = GeoTransform{{west, cellX, 0.0, north, 0.0, -cellY}};
}
