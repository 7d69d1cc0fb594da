// Where the command-line host's outputs lie on the map: what it writes
// into and beside its images and meshes so that GIS tools (and people) can
// put them back where they came from. Everything here comes from the
// core's description of the input (input_map.h) and from what the host
// itself saw of the import (the panel's values, the points received, the
// host's own shaping); nothing reads the input.
//
// Images keep the map's grid, one pixel per sample: the GeoTIFF tags, or a
// world file (GDAL's names: NAME.pgw beside a PNG, NAME.wld beside a PGM or
// PFM), a .prj with the system's WKT and a NAME.EXT.aux.xml with the
// system as GDAL reads it for formats without tags of their own.
//
// Meshes are centred by the module (x east, z north in the host's frame,
// heights laid on the panel's elevation range): the map coordinates of the
// file's origin and the scale from file units to map units follow from the
// map's transform, the received points' extent (the outer vertices are the
// outer samples' centres), the panel's elevations and scale item, and the
// host's own --exaggerate and --fit.
#pragma once

#include <string>
#include <vector>

#include "hostmodel/host_model.h"
#include "image_writers.h"
#include "input_map.h"
#include "object_writers.h"
#include "print_shape.h"

// The system's WKT for a .prj: the map's own where its file gave one, else
// one made from its EPSG code for the systems this host knows (WGS 84,
// ETRS89 and NAD83 geographic and their UTM zones, Web Mercator); "" for
// any other.
std::string systemWkt(const InputMap& input);
// The same from an EPSG code alone; "" for a code this host has no WKT of.
std::string wktOfEpsg(unsigned code);

// The levels of an image of the map: pixel value v stands for offset +
// scale v, v from 0 to top (1 for floats, 255 for 8-bit, 65535 for 16-bit).
// 0 when the samples' range is not known.
int imageLevels(const InputMap& input, double top, double* scale, double* offset);
// The highest pixel value of an output format and pixel type.
double imageTopLevel(ImageFileFormat format, int pixelType);

// The GeoTIFF's georeference: the map's transform and system, the levels.
ImageGeoreference imageGeoreferenceFor(const InputMap& input, ImageFileFormat format, int pixelType);

// The files beside an image: world file, .prj, .aux.xml (nothing beside a
// TIFF, which carries its tags, but a .prj where the system has WKT and no
// code). Each is written whole or not at all; *written lists them. 0 with
// the reason when one cannot be written.
// A .prj that is the input's own (an output named like the input, in its
// folder) is left as it is: it holds the system already.
int writeImageSidecars(const std::string& image, ImageFileFormat format, int pixelType, const InputMap& input,
                       const std::string& inputPath, std::vector<std::string>* written, std::string* reason);
// Their names, for removing them again when the image could not be written.
std::string worldFileName(const std::string& image, ImageFileFormat format);

// Where the mesh the host writes lies. 0 with the reason when the map is
// not placed (its header gives no transform) or the mesh says too little.
int meshGeoreferenceFor(const InputMap& input, const HostModel& host, const ShapeOptions& shape, MeshUp up,
                        MeshGeoreference* georeference, std::string* why);

// --place map: whether the map can have its vertices in map coordinates (a
// projected map with a place and real-world sizes); 0 with what to do
// otherwise (a geographic map: the gdalwarp command to a UTM zone).
int mapCanTakeMapCoordinates(const InputMap& input, const std::string& path, std::string* why);

// --place map: the points in map coordinates (the file's frame), and the
// georeference they then have: origin 0 and scale 1 (glTF: the old origin
// as the root node's translation, the vertices float32 near it).
void placeOnMap(const MeshView& mesh, MeshFileFormat format, MeshGeoreference* georeference, std::vector<double>* points);

// NAME.prj beside a mesh (NAME the mesh file's name without its ending),
// when the system has WKT; "" when none was written. 0 with the reason when
// it could not be.
int writeMeshPrj(const std::string& mesh, const InputMap& input, const std::string& inputPath, std::string* written,
                 std::string* reason);
