// Mesh file writers: OBJ, binary PLY, binary STL. See object_writers.h.
#include "object_writers.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "file_names.h"

namespace {

// Corner k of triangle t in the file's order: reversed, so that the winding
// survives the negated z.
uint32_t fileCorner(const MeshView& mesh, size_t t, int k) { return mesh.triangles[3 * t + 2 - k]; }

int writeStlTriangle(ByteSink* sink, const MeshView& mesh, size_t t) {
    float corner[3][3];
    for (int k = 0; k < 3; ++k) meshFilePoint(mesh, fileCorner(mesh, t, k), corner[k]);
    float e1[3], e2[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = corner[1][i] - corner[0][i];
        e2[i] = corner[2][i] - corner[0][i];
    }
    float normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    for (float& n : normal) n = (length > 0.0f && std::isfinite(length)) ? n / length : 0.0f;
    uint8_t record[50];
    uint8_t* at = record;
    for (float n : normal) at = putF32LE(at, n);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) at = putF32LE(at, corner[k][i]);
    at[0] = at[1] = 0;  // the attribute byte count
    return sinkBytes(sink, record, sizeof record);
}

int writeMeshThrough(ByteSink* sink, const void* data) {
    const auto* job = static_cast<const std::pair<MeshFileFormat, const MeshView*>*>(data);
    return writeMesh(sink, job->first, *job->second);
}

}  // namespace

MeshFileFormat meshFileFormatFor(const std::string& path) {
    std::string ending = lowerEnding(path);
    if (ending == ".obj") return MESH_FILE_OBJ;
    if (ending == ".ply") return MESH_FILE_PLY;
    if (ending == ".stl") return MESH_FILE_STL;
    return MESH_FILE_NONE;
}

void meshFilePoint(const MeshView& mesh, size_t index, float out[3]) {
    const float* p = mesh.points + 3 * index;
    out[0] = p[0];
    if (mesh.up == MESH_UP_Z) {
        // + 0 maps -0 to 0, as 0 - z does below: a point on an axis is written "0", not "-0".
        out[1] = p[2] + 0.0f;
        out[2] = p[1] + 0.0f;
        return;
    }
    out[1] = p[1];
    out[2] = 0.0f - p[2];
}

int writeMeshObj(ByteSink* sink, const MeshView& mesh) {
    if (!mesh.name.empty() && !sinkText(sink, "o " + mesh.name + "\n")) return 0;
    std::string line;
    for (size_t i = 0; i < mesh.pointCount; ++i) {
        float p[3];
        meshFilePoint(mesh, i, p);
        line = "v " + floatText(p[0]) + " " + floatText(p[1]) + " " + floatText(p[2]) + "\n";
        if (!sinkText(sink, line)) return 0;
    }
    for (size_t t = 0; t < mesh.triangleCount; ++t) {
        line = "f";
        for (int k = 0; k < 3; ++k) line += " " + std::to_string(uint64_t(fileCorner(mesh, t, k)) + 1);
        line += "\n";
        if (!sinkText(sink, line)) return 0;
    }
    return 1;
}

int writeMeshPly(ByteSink* sink, const MeshView& mesh) {
    if (mesh.pointCount > UINT32_MAX || mesh.triangleCount > UINT32_MAX) return 0;
    std::string header = "ply\nformat binary_little_endian 1.0\n";
    if (!mesh.name.empty()) header += "comment " + mesh.name + "\n";
    header += "element vertex " + std::to_string(mesh.pointCount) +
              "\nproperty float x\nproperty float y\nproperty float z\n"
              "element face " + std::to_string(mesh.triangleCount) +
              "\nproperty list uchar uint vertex_indices\nend_header\n";
    if (!sinkText(sink, header)) return 0;
    for (size_t i = 0; i < mesh.pointCount; ++i) {
        float p[3];
        meshFilePoint(mesh, i, p);
        uint8_t record[12];
        putF32LE(putF32LE(putF32LE(record, p[0]), p[1]), p[2]);
        if (!sinkBytes(sink, record, sizeof record)) return 0;
    }
    for (size_t t = 0; t < mesh.triangleCount; ++t) {
        uint8_t record[13] = {3};
        uint8_t* at = record + 1;
        for (int k = 0; k < 3; ++k) at = putU32LE(at, fileCorner(mesh, t, k));
        if (!sinkBytes(sink, record, sizeof record)) return 0;
    }
    return 1;
}

int writeMeshStl(ByteSink* sink, const MeshView& mesh) {
    if (mesh.triangleCount > UINT32_MAX) return 0;
    // 80 bytes of header that must not begin with "solid", or readers take
    // the file for the text form.
    uint8_t header[80] = {};
    std::memcpy(header, "Terravane binary STL", 20);
    if (!sinkBytes(sink, header, sizeof header)) return 0;
    if (!sinkU32LE(sink, static_cast<uint32_t>(mesh.triangleCount))) return 0;
    for (size_t t = 0; t < mesh.triangleCount; ++t)
        if (!writeStlTriangle(sink, mesh, t)) return 0;
    return 1;
}

int writeMesh(ByteSink* sink, MeshFileFormat format, const MeshView& mesh) {
    switch (format) {
        case MESH_FILE_OBJ: return writeMeshObj(sink, mesh);
        case MESH_FILE_PLY: return writeMeshPly(sink, mesh);
        case MESH_FILE_STL: return writeMeshStl(sink, mesh);
        case MESH_FILE_NONE: break;
    }
    return 0;
}

int writeMeshFile(const std::string& path, MeshFileFormat format, const MeshView& mesh, std::string* reason) {
    std::pair<MeshFileFormat, const MeshView*> job(format, &mesh);
    return writeFileThrough(path, writeMeshThrough, &job, reason);
}
