// Georeference: what a map's coordinate system and placement say of its
// real-world sizes and the unit of its heights, in one room for every reader
// that has one (GeoTIFF's geokeys, the .prj beside an ESRI grid, a virtual
// raster's SRS and GeoTransform).
//
// Two steps, both free of files and of the grid being read: a coordinate
// system is made from what the file gives (EPSG codes as GeoTIFF's keys give
// them, "EPSG:n", or WKT), then sizes come from that system, where the map
// lies and how many samples it has.
//
// The arithmetic is part of the result: the model rule (GeoTIFF, virtual
// rasters: double precision, the latitude of the map's centre) and the ESRI
// header rule (cell sizes in single precision as the header wrote them, the
// header's own latitude for grids of up to a degree) round differently, and
// each keeps the sizes its maps have always read with.
//
// Known limits: geographic units are degrees; a WKT is looked into for its
// kind (GEOGCS, PROJCS, LOCAL_CS), its last UNIT (metres or feet), a
// Mercator projection and an EPSG authority; nothing is reprojected.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geodesy.h"
#include "grid.h"

enum CrsKind : uint8_t {
    CRS_NONE,        // nothing said, or a text that names no kind of system
    CRS_GEOGRAPHIC,  // degrees
    CRS_PROJECTED,   // a length in the system's linear unit
};

struct CoordinateSystem {
    uint8_t given;          // the file georeferences its map (a key directory, a known system)
    CrsKind kind;
    double metresPerUnit;   // of a CRS_PROJECTED system's linear unit
    MercatorKind mercator;
    double heightMetres;    // metres per stored height unit; 0 when nothing says (metres)
    uint16_t epsg;          // the system's EPSG code where the file gives one, else 0
};

// --- Coordinate systems ---------------------------------------------------------------

// The GeoKeyDirectory's answers that matter for sizes and heights, each with
// its own "given" flag (the GeoTIFF reader fills it from the file).
struct GeoKeys {
    uint8_t hasDirectory;
    uint8_t hasModelType;
    uint16_t modelType;         // 1 projected, 2 geographic
    uint16_t rasterType;        // 1 pixel is area (the default), 2 pixel is point
    uint8_t hasLinearUnits;
    uint16_t linearUnits;
    uint8_t hasLinearUnitSize;
    double linearUnitSize;      // metres per unit, for user-defined units
    uint8_t hasVerticalUnits;
    uint16_t verticalUnits;
    uint16_t geographicCsType;  // 0 when not given
    uint16_t projectedCsType;   // 0 when not given
    uint16_t verticalCsType;    // 0 when not given
    uint16_t coordTransform;    // 0 when not given
};

constexpr uint16_t GEOKEY_MODEL_PROJECTED = 1;
constexpr uint16_t GEOKEY_MODEL_GEOGRAPHIC = 2;
constexpr uint16_t GEOKEY_RASTER_PIXEL_IS_POINT = 2;
constexpr uint16_t GEOKEY_USER_DEFINED = 32767;

// GeoTIFF: explicit unit keys win over the EPSG registry's unit of a system
// given by code alone; a vertical unit the tables do not know is metres.
void crsFromGeoKeys(const GeoKeys* keys, CoordinateSystem* crs);

// A WKT as a .prj or a virtual raster gives it: GEOGCS (or GEOGCRS) degrees;
// PROJCS (PROJCRS) or LOCAL_CS a length in its last UNIT; anything else
// CRS_NONE. Leading blanks are skipped.
void crsFromWkt(const char* text, CoordinateSystem* crs);

// "EPSG:n" (as gdalbuildvrt writes an SRS it knows by code) or a WKT; 1 when
// the text names a system this room can size maps in.
int crsFromSrsText(const char* text, CoordinateSystem* crs);

// A system given by its EPSG code alone: geographic for the codes of
// geographic systems PROJ lists as such in the range GeoTIFF uses
// (4000-4999), projected otherwise, its unit from the registry.
void crsFromEpsg(uint16_t code, CoordinateSystem* crs);

// --- Sizes -----------------------------------------------------------------------------

// Where a map lies in its system's coordinates, as GeoTIFF and virtual
// rasters give it (an affine transform and the map's size).
struct MapExtent {
    uint8_t hasCellSize;
    double cellX;                     // map units per column
    double cellY;                     // map units per row
    uint8_t hasCorners;
    double west, east, north, south;  // the outer edges of the map
};

// GDAL's six coefficients: x = t[0] + column t[1] + row t[2], y = t[3] +
// column t[4] + row t[5], at the corners of the cells.
struct GeoTransform {
    double t[6];
};

// A north-up transform's extent (t[2] and t[4] zero) for width x height
// cells; 0 for a rotated or sheared one, whose cells are no rectangles on
// the map.
int extentOfTransform(const GeoTransform* transform, uint32_t width, uint32_t height, MapExtent* extent);

// What a georeference gives a grid.
struct RealWorldSizes {
    uint8_t hasSizes;      // sizeX and sizeZ hold metres
    uint8_t hasElevation;  // the heights are real-world heights
    float sizeX, sizeZ;    // metres, west-east and north-south
};

// The model rule (GeoTIFF, virtual rasters): geographic cells are degrees at
// the latitude of the map's centre; projected ones the system's unit, a
// Mercator map's by the cosine of its centre's latitude; without a system,
// geotiffCellsAreMetres decides. `grid` gives the size and the arc-second
// lengths only.
RealWorldSizes sizesOfExtent(const CoordinateSystem* crs, const MapExtent* extent, const ElevationGrid* grid);

// GeoTIFF without geokeys: the rule of the ESRI grids without a .prj, read on
// the map's outer edges rather than its sample centres (a tiepoint gives
// edges): metres when an edge lies outside longitude -180..180 or latitude
// -90..90, when the lower-left corner is exactly 0, 0, or when a cell size is
// 1 or more; a map without a tiepoint has no place on the globe, so metres
// too; otherwise degrees.
int geotiffCellsAreMetres(const MapExtent* extent);

// ESRI grids (ASCII, float, BIL): where a header puts its grid, for telling
// degrees from lengths without a .prj. Positions are sample centres, as
// written, in the header's own unit.
struct GridPlacement {
    uint8_t hasX, hasY;      // the header placed the grid east-west / north-south
    double firstX, lastX;    // centres of the westernmost and easternmost samples
    double firstY, lastY;    // centres of the southernmost and northernmost samples
    uint8_t atOrigin;        // the lower-left corner (or centre) is written exactly 0, 0
    float cellSize;          // along the rows, as written
};

// ESRI grids whose cell size carries no unit of its own. A .prj decides where
// there is one. Without one, the cell size is a length (metres) when:
//  - a sample lies off the globe (an easting or a northing: longitude beyond
//    +-180 or latitude beyond +-90; sample centres rather than cell corners,
//    so that a world grid registered on the 180th meridian or a pole by its
//    corners or by its centres stays in degrees);
//  - the lower-left is exactly 0, 0: a local survey grid;
//  - the cell is 1 or more: a cell of a degree or more is taken as metres.
// Otherwise it is degrees. Sets *metresPerUnit for a length.
int cellSizeIsLength(const GridPlacement* place, const CoordinateSystem* prj, float* metresPerUnit);

// The ESRI header rule: cells of cellX x cellY as the header wrote them, in
// the .prj's system (CRS_NONE without one). Degrees are taken at the
// header's latitude while the rows span up to a degree, else at the centre
// row's; a grid in degrees without a latitude gets no sizes (20 units) but
// keeps real-world elevation.
RealWorldSizes sizesOfGridHeader(const CoordinateSystem* prj, const GridPlacement* place, float cellX, float cellY,
                                 float headerLatitude, const ElevationGrid* grid);

// Writes sizes into the grid: its flags and, where there are sizes, sizeX
// and sizeZ (a grid without them keeps its defaults).
void applyRealWorldSizes(ElevationGrid* grid, const RealWorldSizes* sizes);

// --- What a header says of the map's place (describeElevationMap) ---------------------

constexpr size_t SRS_TEXT_CAP = 65536;  // a .prj's or a virtual raster's WKT, as far as it is read

// Where a header puts its map and what its samples are, in the terms a
// virtual raster uses, so that maps can be told apart and joined. Readers
// fill it only when a description is asked for (the raster's `described`).
struct MapGeoreference {
    uint8_t hasTransform;
    GeoTransform transform;    // the cells' corners, in the system's unit
    uint8_t hasNodata;
    double nodata;             // the missing value as written
    const char* dataType;      // GDAL's name of the samples' type ("Int16", "Float32" ...); nullptr: Float32
    uint8_t hasScaling;        // the file's metadata scales its samples: height = stored x scale + offset
    double scale;
    double offset;
    char srs[SRS_TEXT_CAP + 1];  // "EPSG:n" or WKT; "" when the file names no system
    CoordinateSystem crs;      // the system as the reader understood it, where it knows more than srs says
                               // (GeoTIFF's unit keys); crs.given 0: read srs (describeElevationMap does)
};

// A north-up transform from the outer edges and cell sizes.
void setNorthUpTransform(MapGeoreference* place, double west, double north, double cellX, double cellY);
