// Mesh files from what an object import handed over: Wavefront OBJ (text),
// PLY (binary, little-endian) and STL (binary).
//
// The host is left-handed with y up; the files are right-handed with y up. So
// every writer keeps x and y, negates z and reverses each triangle's corner
// order: the map is not mirrored (north stays away from the viewer) and faces
// still point up. Points and triangles are written in the order received.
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

struct MeshView {
    const float* points;        // x, y, z per point, as received
    size_t pointCount;
    const uint32_t* triangles;  // three point indices per triangle, as received, each below pointCount
    size_t triangleCount;
    std::string name;           // the object's name, for the formats that carry one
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
