// Where the command-line host's outputs lie. See georeference_files.h.
#include "georeference_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "byte_sink.h"
#include "file_names.h"
#include "import_report.h"
#include "platform.h"

#include "hostabi/lwhost.h"

namespace {

// ---- WKT of the systems known by code ---------------------------------------------

struct Datum {
    unsigned geographicCode;
    const char* name;           // the geographic system's
    const char* datum;
    const char* spheroid;
    double semiMajor, inverseFlattening;
    unsigned spheroidCode, datumCode;
};

const Datum WGS84 = {4326, "WGS 84", "WGS_1984", "WGS 84", 6378137, 298.257223563, 7030, 6326};
const Datum ETRS89 = {4258, "ETRS89", "European_Terrestrial_Reference_System_1989", "GRS 1980", 6378137,
                      298.257222101, 7019, 6258};
const Datum NAD83 = {4269, "NAD83", "North_American_Datum_1983", "GRS 1980", 6378137, 298.257222101, 7019, 6269};

std::string authority(unsigned code) { return "AUTHORITY[\"EPSG\",\"" + std::to_string(code) + "\"]"; }

std::string geographicWkt(const Datum& d) {
    return "GEOGCS[\"" + std::string(d.name) + "\",DATUM[\"" + d.datum + "\",SPHEROID[\"" + d.spheroid + "\"," +
           doubleText(d.semiMajor) + "," + doubleText(d.inverseFlattening) + "," + authority(d.spheroidCode) + "]," +
           authority(d.datumCode) + "],PRIMEM[\"Greenwich\",0," + authority(8901) +
           "],UNIT[\"degree\",0.0174532925199433," + authority(9122) + "]," + authority(d.geographicCode) + "]";
}

std::string utmWkt(const Datum& d, unsigned code, int zone, int south) {
    const std::string name = std::string(d.name) + " / UTM zone " + std::to_string(zone) + (south ? "S" : "N");
    return "PROJCS[\"" + name + "\"," + geographicWkt(d) +
           ",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\"," +
           std::to_string(6 * zone - 183) +
           "],PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\"," +
           (south ? "10000000" : "0") + "],UNIT[\"metre\",1," + authority(9001) + "],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]," +
           authority(code) + "]";
}

std::string webMercatorWkt() {
    return "PROJCS[\"WGS 84 / Pseudo-Mercator\"," + geographicWkt(WGS84) +
           ",PROJECTION[\"Mercator_1SP\"],PARAMETER[\"central_meridian\",0],PARAMETER[\"scale_factor\",1],"
           "PARAMETER[\"false_easting\",0],PARAMETER[\"false_northing\",0],UNIT[\"metre\",1," +
           authority(9001) +
           "],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],EXTENSION[\"PROJ4\",\"+proj=merc +a=6378137 +b=6378137 "
           "+lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +nadgrids=@null +wktext +no_defs\"]," +
           authority(3857) + "]";
}

// ---- small files --------------------------------------------------------------------

int writeTextThrough(ByteSink* sink, const void* data) { return sinkText(sink, *static_cast<const std::string*>(data)); }

std::string withoutEnding(const std::string& path) {
    const size_t start = fileNameStart(path);
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || dot <= start ? path : path.substr(0, dot);
}

// "EPSG:n" for GDAL where there is a code, else the map's WKT.
std::string gdalSystemText(const InputMap& input) {
    if (!input.map || input.map->crs.kind == CRS_NONE) return "";
    if (input.map->crs.epsg) return "EPSG:" + std::to_string(input.map->crs.epsg);
    return systemWkt(input);
}

std::string unitName(const CoordinateSystem& crs) {
    if (crs.kind == CRS_GEOGRAPHIC) return "degree";
    const double m = crs.metresPerUnit;
    if (crs.kind == CRS_NONE || std::fabs(m - 1.0) < 1e-9) return "metre";
    if (std::fabs(m - 0.3048) < 1e-7) return "foot";
    if (std::fabs(m - 1200.0 / 3937.0) < 1e-7) return "US survey foot";
    return "unit of " + doubleText(m) + " metres";
}

// The panel's elevations as the module reads them: the float it was given,
// divided by ten to the scale item's power in double (the sizes and
// elevation variants; the plain panel has no scale).
double elevationAfterScale(const HostControl* control, const HostControl* scale) {
    const float value = static_cast<float>(control->number);
    if (!scale) return value;
    return static_cast<float>(static_cast<double>(value) / std::pow(10.0, static_cast<double>(scale->item)));
}

}  // namespace

std::string wktOfEpsg(unsigned code) {
    if (code == 4326) return geographicWkt(WGS84);
    if (code == 4258) return geographicWkt(ETRS89);
    if (code == 4269) return geographicWkt(NAD83);
    if (code == 3857) return webMercatorWkt();
    if (code >= 32601 && code <= 32660) return utmWkt(WGS84, code, static_cast<int>(code - 32600), 0);
    if (code >= 32701 && code <= 32760) return utmWkt(WGS84, code, static_cast<int>(code - 32700), 1);
    if (code >= 25828 && code <= 25838) return utmWkt(ETRS89, code, static_cast<int>(code - 25800), 0);
    if (code >= 26901 && code <= 26923) return utmWkt(NAD83, code, static_cast<int>(code - 26900), 0);
    return "";
}

std::string systemWkt(const InputMap& input) {
    if (!input.map || input.map->crs.kind == CRS_NONE) return "";
    const std::string srs = input.map->place.srs;
    if (!srs.empty() && srs.compare(0, 5, "EPSG:") != 0) return srs;
    return wktOfEpsg(input.map->crs.epsg);
}

double imageTopLevel(ImageFileFormat format, int pixelType) {
    const int floats = pixelType == LWIMTYP_GREYFP || pixelType == LWIMTYP_RGBFP;
    if (!floats) return 255.0;
    const ImageFileFormatInfo* row = imageFileFormatInfo(format);
    return row ? row->floatTopLevel : 1.0;
}

int imageLevels(const InputMap& input, double top, double* scale, double* offset) {
    if (!input.map || !input.map->samplesRead) return 0;
    // A flat map is 0 everywhere (and its range 0).
    *offset = input.map->minElevation;
    *scale = (static_cast<double>(input.map->maxElevation) - input.map->minElevation) / top;
    return 1;
}

ImageGeoreference imageGeoreferenceFor(const InputMap& input, ImageFileFormat format, int pixelType) {
    ImageGeoreference g{};
    if (inputIsPlaced(input)) {
        g.placed = 1;
        std::memcpy(g.transform, input.map->place.transform.t, sizeof g.transform);
    }
    if (input.map && input.map->crs.kind != CRS_NONE) {
        g.systemKind = input.map->crs.kind == CRS_GEOGRAPHIC ? 1 : 2;
        g.epsg = input.map->crs.epsg;
        if (!g.epsg) g.wkt = systemWkt(input);
    }
    g.hasLevels = imageLevels(input, imageTopLevel(format, pixelType), &g.scale, &g.offset);
    return g;
}

std::string worldFileName(const std::string& image, ImageFileFormat format) {
    // GDAL's PNG driver looks for the ending's first and last letters and a
    // w (.pgw); its PNM driver, and readers of other formats, for .wld.
    const ImageFileFormatInfo* row = imageFileFormatInfo(format);
    return withoutEnding(image) + (row && row->worldFileEnding ? row->worldFileEnding : ".wld");
}

namespace {

// A small text file of a set written together.
struct TextFile {
    std::string path;
    std::string text;
};

// Reasons name the file: "PATH: why".
int writeTextFiles(const std::vector<TextFile>& files, std::string* reason) {
    std::vector<SinkWrite> jobs;
    for (const TextFile& file : files) jobs.push_back(SinkWrite{writeTextThrough, &file.text});
    std::vector<FileToWrite> set;
    for (size_t i = 0; i < files.size(); ++i) set.push_back(FileToWrite{files[i].path, writeSinkToFile, &jobs[i]});
    if (writeFilesTogether(set, reason)) return 1;
    if (files.size() == 1) *reason = files[0].path + ": " + *reason;
    return 0;
}

// A .prj beside an output joins the set, unless it would be the input's own
// .prj, which is never written over.
void addPrjFile(std::vector<TextFile>* files, const std::string& prj, const std::string& wkt,
                const std::string& inputPath) {
    if (!isSameFile(prj, withoutEnding(inputPath) + ".prj")) files->push_back(TextFile{prj, wkt + "\n"});
}

}  // namespace

int writeImageSidecars(const std::string& image, ImageFileFormat format, int pixelType, const InputMap& input,
                       const std::string& inputPath, std::vector<std::string>* written, std::string* reason) {
    const std::string wkt = systemWkt(input);
    std::vector<TextFile> files;
    if (format == IMAGE_FILE_TIFF) {
        // The tags carry a code; a system without one gets its WKT beside too.
        if (input.map && input.map->crs.kind != CRS_NONE && !input.map->crs.epsg && !wkt.empty())
            addPrjFile(&files, withoutEnding(image) + ".prj", wkt, inputPath);
    } else {
        if (inputIsPlaced(input)) {
            const double* t = input.map->place.transform.t;
            // The world file's C and F are the upper-left cell's centre.
            const double lines[6] = {t[1], t[4], t[2], t[5], t[0] + t[1] / 2 + t[2] / 2, t[3] + t[4] / 2 + t[5] / 2};
            std::string text;
            for (double value : lines) text += doubleText(value) + "\n";
            files.push_back(TextFile{worldFileName(image, format), text});
        }
        if (!wkt.empty()) addPrjFile(&files, withoutEnding(image) + ".prj", wkt, inputPath);
        // GDAL takes an image's system, and its band's offset and scale, from
        // its auxiliary file.
        const std::string system = gdalSystemText(input);
        double scale = 0.0, offset = 0.0;
        const int levels = imageLevels(input, imageTopLevel(format, pixelType), &scale, &offset);
        if (!system.empty() || levels) {
            std::string aux = "<PAMDataset>\n";
            if (!system.empty()) aux += "  <SRS>" + xmlEscaped(system) + "</SRS>\n";
            // Each colour channel holds the same elevations (an alpha none).
            const int bands = pixelType == LWIMTYP_GREY8 || pixelType == LWIMTYP_GREYFP ? 1 : 3;
            for (int band = 1; levels && band <= bands; ++band) {
                aux += "  <PAMRasterBand band=\"" + std::to_string(band) + "\">\n    <Offset>" + doubleText(offset) +
                       "</Offset>\n    <Scale>" + doubleText(scale) + "</Scale>\n  </PAMRasterBand>\n";
            }
            aux += "</PAMDataset>\n";
            files.push_back(TextFile{image + ".aux.xml", aux});
        }
    }
    if (files.empty()) return 1;
    if (!writeTextFiles(files, reason)) return 0;
    for (const TextFile& file : files) written->push_back(file.path);
    return 1;
}

int meshGeoreferenceFor(const InputMap& input, const HostModel& host, const ShapeOptions& shape, MeshUp up,
                        MeshGeoreference* g, std::string* why) {
    *g = MeshGeoreference{};
    if (!inputIsPlaced(input)) {
        *why = input.map && input.map->recognised ? "the map's header does not say where it lies"
                                                  : "the map was not described";
        return 0;
    }
    const MapDescription& map = *input.map;
    MapExtent extent;
    if (!extentOfTransform(&map.place.transform, map.width, map.height, &extent) || map.width < 2 || map.height < 2) {
        *why = "the map is rotated or too small to place";
        return 0;
    }
    if (host.points.empty()) {
        *why = "no points were received";
        return 0;
    }
    // The received extent: the outer vertices lie on the outer samples'
    // centres, whatever the mesh type.
    double low[3], high[3];
    for (int k = 0; k < 3; ++k) low[k] = high[k] = host.points[0][k];
    for (const auto& p : host.points)
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], double(p[k]));
            high[k] = std::max(high[k], double(p[k]));
        }
    const double sizeX = high[0] - low[0], sizeZ = high[2] - low[2];
    if (!(sizeX > 0.0) || !(sizeZ > 0.0)) {
        *why = "the mesh received has no width or no depth";
        return 0;
    }
    // The host's shaping: heights multiplied about the lowest point, then
    // everything scaled about the origin.
    double fit = 1.0;
    if (shape.hasFit) {
        const double exaggeratedLongest = std::max(sizeX, sizeZ);
        fit = shape.fitMillimetres / exaggeratedLongest;
    }
    const double exaggeration = shape.exaggeration;

    // Sample centres: the first and last column's, the northern and southern row's.
    const double centreEast = (extent.west + extent.east) / 2, centreNorth = (extent.north + extent.south) / 2;
    const double spanEast = extent.east - extent.west - extent.cellX;
    const double spanNorth = extent.north - extent.south - extent.cellY;
    // The host's centre is the middle of the received extent (0 by the
    // module's rule; taken as received all the same).
    const double hostCentreX = (low[0] + high[0]) / 2, hostCentreZ = (low[2] + high[2]) / 2;
    g->scaleEast = spanEast / sizeX / fit;
    g->scaleNorth = spanNorth / sizeZ / fit;
    g->originEast = centreEast - hostCentreX * (spanEast / sizeX);
    g->originNorth = centreNorth - hostCentreZ * (spanNorth / sizeZ);

    // Heights: the panel's proposed range is the file's, the chosen one the
    // mesh's (after the scale item).
    const PanelSeen seen = panelSeen(host);
    const HostControl* scaleControl = host.anyControl(answerRowOf("scale").label);
    if (!scaleControl) scaleControl = host.anyControl(answerRowOf("scale").otherLabel);
    g->hasElevation = inputHasRealElevation(input) && seen.minElevation && seen.maxElevation &&
                      seen.minElevation->readBack && seen.maxElevation->readBack && seen.minElevation->hasValue;
    if (g->hasElevation) {
        const double fileLow = static_cast<float>(seen.minElevation->setNumber);
        const double fileHigh = static_cast<float>(seen.maxElevation->setNumber);
        const double chosenLow = elevationAfterScale(seen.minElevation, scaleControl);
        const double chosenHigh = elevationAfterScale(seen.maxElevation, scaleControl);
        // Mesh height per metre of elevation; a flat map keeps the mesh's own.
        double perMetre = fileHigh != fileLow ? (chosenHigh - chosenLow) / (fileHigh - fileLow) : 1.0;
        if (!(perMetre != 0.0) || !std::isfinite(perMetre)) perMetre = 1.0;
        // received y = chosenLow + (H - fileLow) perMetre; the file's y =
        // fit (lowest + (received y - lowest) exaggeration).
        const double lowest = low[1];
        g->scaleUp = 1.0 / (fit * exaggeration * perMetre);
        g->originElevation = fileLow + (lowest - chosenLow) / perMetre - lowest / (exaggeration * perMetre);
    }
    g->system = map.crs.epsg ? "EPSG:" + std::to_string(map.crs.epsg) : "";
    g->wkt = systemWkt(input);
    g->mapUnit = unitName(map.crs);
    g->eastAxis = "+x";
    g->northAxis = up == MESH_UP_Z ? "+y" : "-z";
    g->upAxis = up == MESH_UP_Z ? "+z" : "+y";
    return 1;
}

int writeMeshPrj(const std::string& mesh, const InputMap& input, const std::string& inputPath, std::string* written,
                 std::string* reason) {
    written->clear();
    const std::string wkt = systemWkt(input);
    if (wkt.empty()) return 1;
    // The input's own .prj, where it lies beside, says the same: it is named.
    const std::string prj = withoutEnding(mesh) + ".prj";
    std::vector<TextFile> files;
    addPrjFile(&files, prj, wkt, inputPath);
    if (!files.empty() && !writeTextFiles(files, reason)) return 0;
    *written = prj;
    return 1;
}

int mapCanTakeMapCoordinates(const InputMap& input, const std::string& path, std::string* why) {
    if (!inputIsPlaced(input)) {
        *why = "the map's header does not say where it lies";
        return 0;
    }
    const MapDescription& map = *input.map;
    if (map.crs.kind == CRS_GEOGRAPHIC) {
        MapExtent extent;
        extentOfTransform(&map.place.transform, map.width, map.height, &extent);
        const double longitude = (extent.west + extent.east) / 2, latitude = (extent.north + extent.south) / 2;
        const int zone = std::min(60, std::max(1, static_cast<int>(std::floor((longitude + 180.0) / 6.0)) + 1));
        const int code = (latitude >= 0 ? 32600 : 32700) + zone;
        *why = systemName(input) + " is geographic (degrees), which are no lengths to place vertices by; reproject it "
               "first, for instance to its UTM zone: gdalwarp -t_srs EPSG:" + std::to_string(code) + " " + path + " " +
               fileBaseName(path) + "-utm.tif";
        return 0;
    }
    if (!map.hasRealWorldSizes) {
        *why = "the map has no real-world sizes";
        return 0;
    }
    return 1;
}

void placeOnMap(const MeshView& mesh, MeshFileFormat format, MeshGeoreference* g, std::vector<double>* points) {
    const int zUp = std::strcmp(g->upAxis, "+z") == 0;
    points->resize(3 * mesh.pointCount);
    for (size_t i = 0; i < mesh.pointCount; ++i) {
        float p[3];
        meshFilePoint(mesh, i, p);
        const double fileNorth = zUp ? p[1] : -double(p[2]);
        const double fileUp = zUp ? p[2] : p[1];
        const double east = g->originEast + g->scaleEast * p[0];
        const double north = g->originNorth + g->scaleNorth * fileNorth;
        const double up = g->hasElevation ? g->originElevation + g->scaleUp * fileUp : fileUp;
        double* out = &(*points)[3 * i];
        out[0] = east;
        out[1] = zUp ? north : up;
        out[2] = zUp ? up : -north;
    }
    // glTF keeps float32 vertices near the old origin, which moves into the
    // root node's translation.
    const int gltf = format == MESH_FILE_GLB || format == MESH_FILE_GLTF;
    const double originUp = g->hasElevation ? g->originElevation : 0.0;
    g->placeOffset[0] = gltf ? g->originEast : 0.0;
    g->placeOffset[1] = gltf ? (zUp ? g->originNorth : originUp) : 0.0;
    g->placeOffset[2] = gltf ? (zUp ? originUp : -g->originNorth) : 0.0;
    g->placed = 1;
    g->originEast = g->originNorth = 0.0;
    g->originElevation = 0.0;
    g->scaleEast = g->scaleNorth = 1.0;
    g->scaleUp = 1.0;
}
