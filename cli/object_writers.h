// Mesh files from what an object import handed over: Wavefront OBJ (text,
// with a material library when a picture is draped), PLY (binary,
// little-endian), STL (binary) and glTF 2.0 (one .glb, or .gltf with its
// .bin beside it).
//
// The host is left-handed: x east, y up, z north. The files are right-handed,
// with y up (x east, y up, z south: every writer keeps x and y and negates z)
// or z up (x east, y north, z up, as slicers take them: y and z trade
// places). Either way the frame is mirrored once, so each triangle's corner
// order is reversed: the map is not mirrored (north stays away from a viewer
// looking down the file's -z, or at the top of a slicer's bed) and faces still
// point up. Points and triangles are written in the order received.
// Text numbers are written in the shortest round-trip form, so two builds
// that received the same floats write the same bytes.
//
// Besides its position, a point carries columns: a normal (computed from the
// triangles as written) and the UV the host received. Each format's row in
// the table of formats says which columns it carries; each column's row in
// object_writers.cpp says how every format names it, so a new attribute is
// one more row there, not a change to every writer.
//
// Limits: PLY, STL and glTF count triangles in 32 bits and index points in 32
// bits; OBJ and PLY hold triangles only, as the host does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_sink.h"

enum MeshUp {
    MESH_UP_Y,  // x east, y up, z south
    MESH_UP_Z,  // x east, y north, z up
};

// A picture draped over the mesh with its UV map.
struct MeshTexture {
    std::string picture;          // as the user named it
    std::string relativePath;     // from the mesh file's folder, names joined by '/'
    const char* mimeType;         // "image/png" or "image/jpeg"
    std::string bytes;            // the whole picture, for the formats that embed it
    std::string materialLibrary;  // OBJ: the .mtl file's name, set by writeMeshFile
};

// Where a mesh lies on the map, as the files carry it (georeference_files.h
// computes it): map coordinate = origin + scale x file coordinate, along
// the axes named. Written as glTF's root node extras.georeference, as
// comment lines at the top of OBJ and PLY files.
struct MeshGeoreference {
    std::string system;          // "EPSG:32633"; "" when the map's system has no code (or there is none)
    std::string wkt;             // the system's WKT where one is known; "" otherwise
    std::string mapUnit;         // of east and north: "metre", "degree", "US survey foot" ...
    double originEast, originNorth;   // map coordinates of the file's origin
    int hasElevation;            // the map has real-world elevation: originElevation and scaleUp hold
    double originElevation;      // metres, of height 0 in the file
    double scaleEast, scaleNorth, scaleUp;  // map units (elevation: metres) per file unit
    const char* eastAxis;        // "+x"
    const char* northAxis;       // "-z" (y up) or "+y" (z up)
    const char* upAxis;          // "+y" or "+z"
    int placed;                  // vertices are in map coordinates minus placeOffset (--place map)
    double placeOffset[3];       // glTF: the root node's translation; OBJ and PLY: 0
};

// The comment lines (without "# " or "comment ") an OBJ or PLY carries.
std::vector<std::string> meshGeoreferenceLines(const MeshGeoreference& georeference);

struct MeshView {
    const float* points;        // x, y, z per point in the host's frame, as received
    size_t pointCount;
    const uint32_t* triangles;  // three point indices per triangle, as received, each below pointCount
    size_t triangleCount;
    std::string name;           // the object's name, for the formats that carry one
    MeshUp up = MESH_UP_Y;      // the file's up axis
    const float* uvs = nullptr;  // u (0 west .. 1 east), v (0 south .. 1 north) per point; nullptr for none
    const MeshTexture* texture = nullptr;  // for the formats that take one
    const MeshGeoreference* georeference = nullptr;  // nullptr: the file says nothing of where it lies
    // --place map: x, y, z per point in the file's frame and map coordinates
    // (east, and north and height along the file's axes); written in double
    // precision by OBJ and PLY, by glTF as floats less the georeference's
    // placeOffset (the root node's translation). nullptr: the points as received.
    const double* mapPoints = nullptr;
};

enum MeshFileFormat {
    MESH_FILE_NONE,
    MESH_FILE_OBJ,
    MESH_FILE_PLY,
    MESH_FILE_STL,
    MESH_FILE_GLB,
    MESH_FILE_GLTF,
};

// One row of the table of mesh formats: everything the command-line host
// needs to know about a format.
struct MeshFileFormatInfo {
    MeshFileFormat format;
    const char* ending;   // lower case, with its dot
    const char* name;
    MeshUp up;            // the up axis a file gets unless asked for another
    int carriesColumns;   // normals, and the UV map when the host received one
    int takesTexture;     // a draped picture (--texture)
    // The writer of a one-file format; nullptr for one that writes several.
    int (*write)(ByteSink* sink, const MeshView& mesh);
    // Writes a format of several files; nullptr for one-file formats (then
    // write goes through writeFileThrough).
    int (*writeFiles)(const std::string& path, const MeshView& mesh, std::string* reason);
};

// The table's rows, in the order usage texts list them.
const std::vector<MeshFileFormatInfo>& meshFileFormats();
// The row of a format; nullptr for MESH_FILE_NONE.
const MeshFileFormatInfo* meshFileFormatInfo(MeshFileFormat format);
// The format an output name's ending asks for (in any case), MESH_FILE_NONE
// for an ending that is not in the table.
MeshFileFormat meshFileFormatFor(const std::string& path);
// The endings of the formats whose rows pass the filter (all of them without
// one), as a sentence: ".obj, .ply or .stl".
std::string meshFileEndings(int (*filter)(const MeshFileFormatInfo& row) = nullptr);

int writeMeshObj(ByteSink* sink, const MeshView& mesh);
int writeMeshPly(ByteSink* sink, const MeshView& mesh);
int writeMeshStl(ByteSink* sink, const MeshView& mesh);
int writeMeshGlb(ByteSink* sink, const MeshView& mesh);   // gltf_writer.cpp
int writeMesh(ByteSink* sink, MeshFileFormat format, const MeshView& mesh);

// The .mtl that names the texture's picture, and the .gltf with its .bin.
int writeObjMaterial(ByteSink* sink, const MeshView& mesh);
int writeMeshGltfFiles(const std::string& path, const MeshView& mesh, std::string* reason);  // gltf_writer.cpp

// The file variant: creates path (and the files beside it that the format
// needs), writes, checks the close; on 0 no file is left and reason says why.
int writeMeshFile(const std::string& path, MeshFileFormat format, const MeshView& mesh, std::string* reason);

// A point in the file's right-handed frame.
void meshFilePoint(const MeshView& mesh, size_t index, float out[3]);
// The same as the file holds it: the map coordinates with --place map, else
// meshFilePoint's.
void meshFilePointAsWritten(const MeshView& mesh, size_t index, double out[3]);
// Corner k of triangle t in the file's order.
uint32_t meshFileCorner(const MeshView& mesh, size_t t, int k);

// Unit normals per point in the file's frame: the sum of the cross products
// of the triangles that use the point, as the file winds them (so each
// triangle weighs by its area), normalised. A point whose sum is zero (no
// triangle, or ones that cancel) gets the file's up axis.
void meshFileNormals(const MeshView& mesh, std::vector<float>* normals);
