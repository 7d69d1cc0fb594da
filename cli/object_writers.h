// Mesh files from what an object import handed over: Wavefront OBJ (text),
// PLY (binary, little-endian) and STL (binary).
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
// Limits: PLY and STL count triangles in 32 bits and PLY indexes points in 32
// bits; OBJ and PLY hold triangles only, as the host does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "byte_sink.h"

enum MeshUp {
    MESH_UP_Y,  // x east, y up, z south
    MESH_UP_Z,  // x east, y north, z up
};

struct MeshView {
    const float* points;        // x, y, z per point in the host's frame, as received
    size_t pointCount;
    const uint32_t* triangles;  // three point indices per triangle, as received, each below pointCount
    size_t triangleCount;
    std::string name;           // the object's name, for the formats that carry one
    MeshUp up = MESH_UP_Y;      // the file's up axis
};

enum MeshFileFormat {
    MESH_FILE_NONE,
    MESH_FILE_OBJ,
    MESH_FILE_PLY,
    MESH_FILE_STL,
};

// The format an output name's ending asks for (".obj", ".ply", ".stl", in
// any case), MESH_FILE_NONE for any other.
MeshFileFormat meshFileFormatFor(const std::string& path);

int writeMeshObj(ByteSink* sink, const MeshView& mesh);
int writeMeshPly(ByteSink* sink, const MeshView& mesh);
int writeMeshStl(ByteSink* sink, const MeshView& mesh);
int writeMesh(ByteSink* sink, MeshFileFormat format, const MeshView& mesh);

// The file variant: creates path, writes, checks the close; on 0 no file is
// left and reason says why.
int writeMeshFile(const std::string& path, MeshFileFormat format, const MeshView& mesh, std::string* reason);

// A point in the file's right-handed frame.
void meshFilePoint(const MeshView& mesh, size_t index, float out[3]);
