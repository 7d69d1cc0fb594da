// USGS DEM text files (.dem that are not Vista DEM): a type A record (the
// first 1024 bytes) read at fixed offsets, then one type B record per profile,
// a profile being one column of elevations from south to north.
//
// The file is read as a stream of numbers: blanks, line ends and record
// padding separate them; Fortran 'D' exponents are read as 'E'; numbers
// written glued together (-32767-32767) are told apart by the '-' that starts
// the next one, while a '-' right after an exponent letter stays the
// exponent's sign. The header pass reads every profile once, for the extent of
// the profiles and the elevation range (whole-number parts, as the format's
// readers always kept them); the sample pass reads them again into the grid.
// Column p is profile p (west to east), row 0 the southernmost row; cells that
// no profile reaches keep 0.0 and are not holes. Elevations -32766 and -32767
// (and any that is not a finite number, or is the largest finite float) are
// voids.
//
// Refused as not recognised: a file that ends before its last profile, a y
// resolution that is not positive, profiles placed beyond 32-bit rows, and
// sizes the file cannot back: more columns than it has room for profile
// headers (nine numbers of at least a byte each) and a grid of more cells
// than the file has bytes after its type A record. Cells that no profile
// reaches are not in the file, but real profiles spell each elevation in six
// characters, which leaves room for wide gaps, while a few bytes of geometry
// (a start y far from the others, a tiny y resolution) can no longer promise
// billions of rows.
// The south-east latitude (used for arc-second files) is taken as decimal
// degrees, or, when its magnitude rules that out, as the packed
// degrees-minutes-seconds (DDDMMSS.SSSS) that the format's standard layout
// writes there; one that is no latitude even then gives no real-world sizes.
#include <cmath>

#include "readers.h"

namespace {

// The type A record, in file order: where each of the fields read begins.
constexpr uint32_t RECORD_A_CORNER = 110;        // two reals: the south-east corner, its latitude second
constexpr uint32_t RECORD_A_GROUND_UNIT = 529;   // integer: 0 radians, 1 feet, 2 metres, 3 arc-seconds
constexpr uint32_t RECORD_A_RESOLUTION = 816;    // three fixed fields: x, y and z resolution
constexpr uint32_t RECORD_A_RESOLUTION_WIDTH = 12;
constexpr uint32_t RECORD_A_PROFILE_COUNT = 853; // two integers: rows, then columns (the profiles)
constexpr uint32_t DEM_PROFILES_OFFSET = 1024;   // the first type B record
constexpr uint64_t DEM_PROFILE_HEADER_NUMBERS = 9;  // four integers and five reals
constexpr float VOID_ELEVATION_A = -32767.0f;
constexpr float VOID_ELEVATION_B = -32766.0f;

// The largest finite float is a void too: it is the value that marks a
// missing sample in memory.
int isVoidElevation(float v) {
    return v == VOID_ELEVATION_A || v == VOID_ELEVATION_B || !(v - v == 0.0f) || v == NODATA_SENTINEL;
}

// Whole-number part of an elevation, kept within 32 bits.
int32_t wholePart(float v) {
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// The first row of a profile, from its start and the lowest start of all.
int profileStartRow(const ElevationRaster* raster, const DemProfile* profile, uint32_t* row) {
    double rows = std::ceil((profile->startY - raster->demMinProfileY) / raster->demResolutionY);
    if (!(rows >= 0.0 && rows <= 4294967295.0)) return 0;
    *row = static_cast<uint32_t>(rows);
    return 1;
}

// The profile header of a B record: four integers and five reals. Keeps the
// elevation count and the start y when asked.
int readProfileHeader(ByteStream* s, DemProfile* profile) {
    int32_t integers[4];
    double reals[5];
    for (int32_t& n : integers) {
        if (!readDemInt(s, &n)) return 0;
    }
    for (double& x : reals) {
        if (!readDemReal(s, &x)) return 0;
    }
    if (profile) {
        profile->elevationCount = static_cast<uint16_t>(integers[2]);
        profile->startY = reals[1];
    }
    return 1;
}

// The type A latitude at byte 110: decimal degrees, or packed DDDMMSS.SSSS
// when the value cannot be degrees.
float demLatitude(double value) {
    double magnitude = std::fabs(value);
    if (magnitude <= 90.0) return static_cast<float>(value);
    double degrees = std::floor(magnitude / 10000.0);
    double minutes = std::floor(magnitude / 100.0) - degrees * 100.0;
    double seconds = magnitude - std::floor(magnitude / 100.0) * 100.0;
    double latitude = degrees + minutes / 60.0 + seconds / 3600.0;
    return static_cast<float>(value < 0.0 ? -latitude : latitude);
}

// Which profile could not be read, and why.
int refuseProfile(ElevationGrid* grid, const ByteStream* s, uint32_t p) {
    return refuseElevationFile(grid, "profile %s of %s: %s", groupedNumber(p + 1ULL).text,
                               groupedNumber(grid->width).text, s->message ? s->message : "unreadable");
}

// Reads every profile: fills the profile table, the lowest start and the
// elevation range (whole-number parts). 0 when the file ends early.
int scanProfiles(ByteStream* s, ElevationGrid* grid) {
    ElevationRaster* raster = grid->raster;
    int seenElevation = 0;
    for (uint32_t p = 0; p < grid->width; ++p) {
        DemProfile* profile = &raster->demProfiles[p];
        if (!readProfileHeader(s, profile)) return refuseProfile(grid, s, p);
        if (p == 0 || raster->demMinProfileY > profile->startY) raster->demMinProfileY = profile->startY;
        for (uint32_t k = 0; k < profile->elevationCount; ++k) {
            double value = 0.0;
            if (!readDemReal(s, &value)) return refuseProfile(grid, s, p);
            float v = static_cast<float>(value);
            if (isVoidElevation(v)) continue;
            if (!seenElevation) {
                seenElevation = 1;
                raster->demMinElevation = wholePart(v);
                raster->demMaxElevation = wholePart(v);
            } else if (v < static_cast<float>(raster->demMinElevation)) {
                raster->demMinElevation = wholePart(v);
            } else if (v > static_cast<float>(raster->demMaxElevation)) {
                raster->demMaxElevation = wholePart(v);
            }
        }
    }
    return 1;
}

// height: the highest row any profile reaches. 0 when a profile lies beyond
// what 32-bit rows can place.
int measureProfileRows(ElevationGrid* grid) {
    const ElevationRaster* raster = grid->raster;
    grid->height = 1;
    for (uint32_t p = 0; p < grid->width; ++p) {
        uint32_t start = 0;
        const int placed = profileStartRow(raster, &raster->demProfiles[p], &start);
        const uint64_t end = static_cast<uint64_t>(start) + raster->demProfiles[p].elevationCount;
        if (!placed || end > 0xFFFFFFFFULL) {
            return refuseElevationFile(grid, "profile %s starts beyond the rows a grid can have",
                                       groupedNumber(p + 1ULL).text);
        }
        if (end > grid->height) grid->height = static_cast<uint32_t>(end);
    }
    return 1;
}

// The ground unit codes of record A.
enum DemGroundUnit : int32_t {
    DEM_UNIT_RADIANS = 0,
    DEM_UNIT_FEET = 1,
    DEM_UNIT_METRES = 2,
    DEM_UNIT_ARC_SECONDS = 3,
};

// Sizes by the ground unit code. Radians give no sizes and only mark the
// elevations as real-world; an unknown code changes nothing.
void setDemSizes(ElevationGrid* grid, int32_t groundUnit, float latitude) {
    const ElevationRaster* raster = grid->raster;
    const float w = static_cast<float>(grid->width - 1);
    const float h = static_cast<float>(grid->height - 1);
    switch (groundUnit) {
        case DEM_UNIT_RADIANS: grid->hasRealWorldElevation = 1; break;
        case DEM_UNIT_FEET: {
            const double foot = static_cast<double>(FOOT_IN_METRES);
            grid->sizeX = static_cast<float>(w * (raster->demResolutionX * foot));
            grid->sizeZ = static_cast<float>(h * (raster->demResolutionY * foot));
            grid->hasRealWorldSizes = 1;
            break;
        }
        case DEM_UNIT_METRES:
            grid->sizeX = static_cast<float>(w * raster->demResolutionX);
            grid->sizeZ = static_cast<float>(h * raster->demResolutionY);
            grid->hasRealWorldSizes = 1;
            break;
        case DEM_UNIT_ARC_SECONDS: {
            // Not a latitude even when unpacked: no sizes rather than a
            // negative or meaningless extent.
            if (!isLatitude(latitude)) break;
            setSpacedSizes(grid, demArcSecondsAcross(raster, static_cast<float>(raster->demResolutionX), latitude),
                           arcSecondsAlong(raster, static_cast<float>(raster->demResolutionY)));
            break;
        }
        default: break;
    }
}

}  // namespace

int readUsgsDemHeader(const char* path, ElevationGrid* grid, ByteStream* s) {
    ElevationRaster* raster = grid->raster;
    double corner = 0.0, latitude = 0.0, resolutionZ = 0.0;
    int32_t rows = 0, columns = 0, groundUnit = 0;
    const int recordA = streamSeek(s, RECORD_A_CORNER) && readDemReal(s, &corner) && readDemReal(s, &latitude) &&
                        streamSeek(s, RECORD_A_GROUND_UNIT) && readDemInt(s, &groundUnit) &&
                        streamSeek(s, RECORD_A_RESOLUTION) &&
                        readDemField(s, RECORD_A_RESOLUTION_WIDTH, &raster->demResolutionX) &&
                        readDemField(s, RECORD_A_RESOLUTION_WIDTH, &raster->demResolutionY) &&
                        readDemField(s, RECORD_A_RESOLUTION_WIDTH, &resolutionZ) &&
                        streamSeek(s, RECORD_A_PROFILE_COUNT) && readDemInt(s, &rows) && readDemInt(s, &columns);
    if (!recordA) return refuseElevationFile(grid, "record A: %s", s->message ? s->message : "unreadable");
    // Rows are placed by dividing by the y resolution.
    if (columns <= 0 || !(raster->demResolutionY > 0.0) || !std::isfinite(raster->demResolutionY)) {
        return refuseElevationFile(grid, "record A gives %d profiles and no positive y resolution to place them",
                                   columns);
    }
    grid->width = static_cast<uint32_t>(columns);
    const uint64_t length = fileLengthOf(path);
    const uint64_t profileBytes = length > DEM_PROFILES_OFFSET ? length - DEM_PROFILES_OFFSET : 0;
    if (static_cast<uint64_t>(grid->width) * DEM_PROFILE_HEADER_NUMBERS > profileBytes) {
        return refuseElevationFile(grid, "record A promises %s profiles but the file holds %s bytes after it",
                                   groupedNumber(grid->width).text, groupedNumber(profileBytes).text);
    }

    raster->demProfiles = allocArray<DemProfile>(grid->width);
    if (!raster->demProfiles) {
        return refuseElevationFile(grid, "no memory for %s profiles", groupedNumber(grid->width).text);
    }
    raster->demMinProfileY = 0.0;
    if (!streamSeek(s, DEM_PROFILES_OFFSET) || !scanProfiles(s, grid) || !measureProfileRows(grid)) return 0;
    if (static_cast<uint64_t>(grid->width) * grid->height > profileBytes) {
        return refuseElevationFile(grid, "the profiles span %s x %s cells but the file holds %s bytes after record A",
                                   groupedNumber(grid->width).text, groupedNumber(grid->height).text,
                                   groupedNumber(profileBytes).text);
    }
    raster->dataOffset = DEM_PROFILES_OFFSET;
    setDemSizes(grid, groundUnit, demLatitude(latitude));
    return 1;
}

int readUsgsDemSamples(const char*, ElevationGrid* grid, ByteStream* s) {
    ElevationRaster* raster = grid->raster;
    if (!raster->demProfiles) return 0;
    float* samples = raster->samples;
    for (uint32_t p = 0; p < grid->width; ++p) {
        const DemProfile* profile = &raster->demProfiles[p];
        uint32_t start = 0;
        if (!profileStartRow(raster, profile, &start) || !readProfileHeader(s, nullptr)) return 0;
        uint64_t end = static_cast<uint64_t>(start) + profile->elevationCount;
        if (end > grid->height) return streamFail(s, "profile beyond the grid");
        for (uint32_t r = start; r < end; ++r) {
            double value = 0.0;
            if (!readDemReal(s, &value)) return 0;
            float v = static_cast<float>(value);
            size_t index = static_cast<size_t>(r) * grid->width + p;
            if (isVoidElevation(v)) {
                samples[index] = NODATA_SENTINEL;
                raster->hasNodata = 1;
            } else {
                samples[index] = v;
            }
        }
    }
    grid->minElevation = static_cast<float>(raster->demMinElevation);
    grid->maxElevation = static_cast<float>(raster->demMaxElevation);
    return 1;
}
