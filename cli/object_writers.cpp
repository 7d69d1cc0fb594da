// Mesh file writers: OBJ, binary PLY, binary STL, and the table of formats;
// glTF is in gltf_writer.cpp. See object_writers.h.
#include "object_writers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <utility>

#include "file_names.h"
#include "mesh_columns.h"
#include "platform.h"

namespace {

int fillUvs(const MeshView& mesh, std::vector<float>* values) {
    if (!mesh.uvs) return 0;
    values->assign(mesh.uvs, mesh.uvs + 2 * mesh.pointCount);
    return 1;
}

int fillNormals(const MeshView& mesh, std::vector<float>* values) {
    meshFileNormals(mesh, values);
    return 1;
}

// UV before normal: OBJ corners are v/vt/vn, and readers expect vt lines
// before vn lines. PLY's UVs are "s t": the one pair both common readers
// take. Blender 3.x's PLY importer reads only s t (it dropped MeshLab's
// texture_u texture_v, and u v), Blender 4's reads s t and writes them, and
// MeshLab reads s t as its own texture_u texture_v.
const PointColumn POINT_COLUMNS[] = {
    {"UV", 2, "vt", 1, {"s", "t"}, "TEXCOORD_0", 1, fillUvs},
    {"normal", 3, "vn", 2, {"nx", "ny", "nz"}, "NORMAL", 0, fillNormals},
};

const std::vector<MeshFileFormatInfo> MESH_FILE_FORMATS = {
    {MESH_FILE_OBJ, ".obj", "Wavefront OBJ", MESH_UP_Y, 1, 1, writeMeshObj, nullptr},
    {MESH_FILE_PLY, ".ply", "PLY (binary)", MESH_UP_Y, 1, 0, writeMeshPly, nullptr},
    {MESH_FILE_STL, ".stl", "STL (binary)", MESH_UP_Z, 0, 0, writeMeshStl, nullptr},
    {MESH_FILE_GLB, ".glb", "glTF 2.0 (binary)", MESH_UP_Y, 1, 1, writeMeshGlb, nullptr},
    {MESH_FILE_GLTF, ".gltf", "glTF 2.0 (JSON and .bin)", MESH_UP_Y, 1, 1, nullptr, writeMeshGltfFiles},
};

int writeStlTriangle(ByteSink* sink, const MeshView& mesh, size_t t) {
    float corner[3][3];
    for (int k = 0; k < 3; ++k) meshFilePoint(mesh, meshFileCorner(mesh, t, k), corner[k]);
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

struct MeshFileJob {
    const MeshFileFormatInfo* row;
    const MeshView* mesh;
};

int writeMeshThrough(ByteSink* sink, const void* data) {
    const MeshFileJob* job = static_cast<const MeshFileJob*>(data);
    return job->row->write(sink, *job->mesh);
}

int writeObjMaterialThrough(ByteSink* sink, const void* data) {
    return writeObjMaterial(sink, *static_cast<const MeshView*>(data));
}

// An OBJ line of floats, "vn 0 1 0\n", in the shortest round-trip form:
// to_chars straight into the line, since a large mesh has millions of them.
enum { OBJ_LINE_BYTES = 8 + 3 * 32 };

size_t objLineText(char* line, const char* keyword, const float* values, int count) {
    char* at = line;
    const size_t keywordLength = std::strlen(keyword);
    std::memcpy(at, keyword, keywordLength);
    at += keywordLength;
    for (int i = 0; i < count; ++i) {
        *at++ = ' ';
        at = std::to_chars(at, line + OBJ_LINE_BYTES, values[i]).ptr;
    }
    *at++ = '\n';
    return size_t(at - line);
}

int sinkObjLine(ByteSink* sink, const char* keyword, const float* values, int count) {
    char line[OBJ_LINE_BYTES];
    return sinkBytes(sink, line, objLineText(line, keyword, values, count));
}

// The bytes of count lines of floats, from up to 1024 of them spread evenly:
// the shortest text of a number is only known once it is written, and
// writing them all twice would double the writing.
uint64_t objLinesEstimate(const char* keyword, const float* values, int width, size_t count) {
    if (count == 0) return 0;
    const size_t samples = count < 1024 ? count : 1024;
    uint64_t sampled = 0;
    for (size_t k = 0; k < samples; ++k) {
        char line[OBJ_LINE_BYTES];
        sampled += objLineText(line, keyword, values + size_t(width) * (k * count / samples), width);
    }
    return sampled * count / samples;
}

uint64_t decimalDigits(uint64_t value) {
    uint64_t digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

// The face lines' bytes, exactly: the digits of every index up to count
// (each corner's index appears once in each of its slots).
uint64_t objFaceBytes(const MeshView& mesh, int slotsUsed, int lastSlot) {
    uint64_t digits = 0;
    for (size_t t = 0; t < mesh.triangleCount; ++t)
        for (int k = 0; k < 3; ++k) digits += decimalDigits(uint64_t(meshFileCorner(mesh, t, k)) + 1);
    // "f" and "\n", then per corner a blank and the slashes between slots.
    return mesh.triangleCount * (2 + 3 * (1 + uint64_t(lastSlot))) + digits * uint64_t(slotsUsed);
}

// "f a/a/a b/b/b c/c/c": one index for every slot of the corner that the
// file has (v, then vt, then vn); "a//a" when there is no vt.
int sinkObjFace(ByteSink* sink, const MeshView& mesh, size_t t, const int slots[3]) {
    char line[2 + 3 * 3 * 21];
    char* at = line;
    *at++ = 'f';
    const int lastSlot = slots[2] ? 2 : slots[1] ? 1 : 0;
    for (int k = 0; k < 3; ++k) {
        char index[24];
        const size_t length = size_t(std::to_chars(index, index + sizeof index,
                                                   uint64_t(meshFileCorner(mesh, t, k)) + 1).ptr - index);
        *at++ = ' ';
        for (int slot = 0; slot <= lastSlot; ++slot) {
            if (slot > 0) *at++ = '/';
            if (!slots[slot]) continue;
            std::memcpy(at, index, length);
            at += length;
        }
    }
    *at++ = '\n';
    return sinkBytes(sink, line, size_t(at - line));
}

}  // namespace

const std::vector<MeshFileFormatInfo>& meshFileFormats() { return MESH_FILE_FORMATS; }

const MeshFileFormatInfo* meshFileFormatInfo(MeshFileFormat format) {
    for (const MeshFileFormatInfo& row : MESH_FILE_FORMATS)
        if (row.format == format) return &row;
    return nullptr;
}

MeshFileFormat meshFileFormatFor(const std::string& path) {
    const std::string ending = lowerEnding(path);
    for (const MeshFileFormatInfo& row : MESH_FILE_FORMATS)
        if (ending == row.ending) return row.format;
    return MESH_FILE_NONE;
}

std::string meshFileEndings(int (*filter)(const MeshFileFormatInfo& row)) {
    std::vector<const char*> endings;
    for (const MeshFileFormatInfo& row : MESH_FILE_FORMATS)
        if (!filter || filter(row)) endings.push_back(row.ending);
    std::string text;
    for (size_t i = 0; i < endings.size(); ++i)
        text += (i == 0 ? "" : i + 1 == endings.size() ? " or " : ", ") + std::string(endings[i]);
    return text;
}

std::vector<MeshFileColumn> meshFileColumns(const MeshView& mesh) {
    std::vector<MeshFileColumn> columns;
    for (const PointColumn& column : POINT_COLUMNS) {
        MeshFileColumn filled{&column, {}};
        if (column.fill(mesh, &filled.values)) columns.push_back(std::move(filled));
    }
    return columns;
}

uint32_t meshFileCorner(const MeshView& mesh, size_t t, int k) { return mesh.triangles[3 * t + 2 - k]; }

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

void meshFilePointAsWritten(const MeshView& mesh, size_t index, double out[3]) {
    if (mesh.mapPoints) {
        for (int k = 0; k < 3; ++k) out[k] = mesh.mapPoints[3 * index + k];
        return;
    }
    float p[3];
    meshFilePoint(mesh, index, p);
    for (int k = 0; k < 3; ++k) out[k] = p[k];
}

// Sums in double, so that a point of many small triangles far from the
// origin keeps its direction; the cross products are those of the corners as
// the file orders them, so the normals point where the file's faces do.
void meshFileNormals(const MeshView& mesh, std::vector<float>* normals) {
    std::vector<double> sums(3 * mesh.pointCount, 0.0);
    for (size_t t = 0; t < mesh.triangleCount; ++t) {
        double corner[3][3];
        uint32_t index[3];
        for (int k = 0; k < 3; ++k) {
            index[k] = meshFileCorner(mesh, t, k);
            meshFilePointAsWritten(mesh, index[k], corner[k]);
        }
        double e1[3], e2[3];
        for (int i = 0; i < 3; ++i) {
            e1[i] = corner[1][i] - corner[0][i];
            e2[i] = corner[2][i] - corner[0][i];
        }
        const double cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) sums[3 * size_t(index[k]) + i] += cross[i];
    }
    normals->resize(3 * mesh.pointCount);
    for (size_t p = 0; p < mesh.pointCount; ++p) {
        const double* s = &sums[3 * p];
        const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        float* n = &(*normals)[3 * p];
        if (length > 0.0 && std::isfinite(length)) {
            for (int i = 0; i < 3; ++i) n[i] = static_cast<float>(s[i] / length);
        } else {
            n[0] = 0.0f;
            n[1] = mesh.up == MESH_UP_Y ? 1.0f : 0.0f;
            n[2] = mesh.up == MESH_UP_Z ? 1.0f : 0.0f;
        }
    }
}

int writeObjMaterial(ByteSink* sink, const MeshView& mesh) {
    if (!mesh.texture) return 0;
    // Kd 1 1 1: the picture's colours as they are, unlit by a tint.
    return sinkText(sink, "newmtl terrain\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nillum 1\nmap_Kd " +
                              mesh.texture->relativePath + "\n");
}

// What an OBJ of mesh and its columns will take, the numbers estimated.
void announceObjBytes(const MeshView& mesh, const std::vector<MeshFileColumn>& columns) {
    std::vector<float> sample;
    const size_t step = mesh.pointCount > 1024 ? mesh.pointCount / 1024 : 1;
    for (size_t i = 0; i < mesh.pointCount; i += step) {
        float p[3];
        meshFilePoint(mesh, i, p);
        sample.insert(sample.end(), p, p + 3);
    }
    uint64_t bytes = objLinesEstimate("v", sample.data(), 3, sample.size() / 3) * mesh.pointCount /
                     (sample.empty() ? 1 : sample.size() / 3);
    int slots[3] = {1, 0, 0};
    for (const MeshFileColumn& c : columns) {
        slots[c.column->objFaceSlot] = 1;
        bytes += objLinesEstimate(c.column->objKeyword, c.values.data(), c.column->width, mesh.pointCount);
    }
    const int lastSlot = slots[2] ? 2 : slots[1] ? 1 : 0;
    bytes += objFaceBytes(mesh, slots[0] + slots[1] + slots[2], lastSlot) + mesh.name.size() + 3;
    announceFileBytes(bytes, 1);
}

std::vector<std::string> meshGeoreferenceLines(const MeshGeoreference& g) {
    std::vector<std::string> lines;
    lines.push_back("georeference: map = origin + scale * file, along the axes below (terravane)");
    lines.push_back("crs: " + (g.system.empty() ? std::string(g.wkt.empty() ? "none" : "see the .prj beside this file")
                                                 : g.system));
    lines.push_back("map unit: " + g.mapUnit);
    lines.push_back("origin: " + doubleText(g.originEast) + " " + doubleText(g.originNorth) + " " +
                    (g.hasElevation ? doubleText(g.originElevation) : std::string("none")));
    lines.push_back("scale: " + doubleText(g.scaleEast) + " " + doubleText(g.scaleNorth) + " " +
                    (g.hasElevation ? doubleText(g.scaleUp) : std::string("none")));
    lines.push_back(std::string("axes: east ") + g.eastAxis + ", north " + g.northAxis + ", up " + g.upAxis);
    return lines;
}

int writeMeshObj(ByteSink* sink, const MeshView& mesh) {
    const std::vector<MeshFileColumn> columns = meshFileColumns(mesh);
    announceObjBytes(mesh, columns);
    if (mesh.georeference)
        for (const std::string& line : meshGeoreferenceLines(*mesh.georeference))
            if (!sinkText(sink, "# " + line + "\n")) return 0;
    if (mesh.texture && !sinkText(sink, "mtllib " + mesh.texture->materialLibrary + "\n")) return 0;
    if (!mesh.name.empty() && !sinkText(sink, "o " + mesh.name + "\n")) return 0;
    for (size_t i = 0; i < mesh.pointCount; ++i) {
        if (mesh.mapPoints) {
            // Map coordinates in the shortest form that reads back as the same double.
            const double* p = &mesh.mapPoints[3 * i];
            if (!sinkText(sink, "v " + doubleText(p[0]) + " " + doubleText(p[1]) + " " + doubleText(p[2]) + "\n"))
                return 0;
            continue;
        }
        float p[3];
        meshFilePoint(mesh, i, p);
        if (!sinkObjLine(sink, "v", p, 3)) return 0;
    }
    int slots[3] = {1, 0, 0};
    for (const MeshFileColumn& c : columns) {
        slots[c.column->objFaceSlot] = 1;
        const int width = c.column->width;
        for (size_t i = 0; i < mesh.pointCount; ++i)
            if (!sinkObjLine(sink, c.column->objKeyword, &c.values[width * i], width)) return 0;
    }
    if (mesh.texture && !sinkText(sink, "usemtl terrain\n")) return 0;
    for (size_t t = 0; t < mesh.triangleCount; ++t)
        if (!sinkObjFace(sink, mesh, t, slots)) return 0;
    return 1;
}

int writeMeshPly(ByteSink* sink, const MeshView& mesh) {
    if (mesh.pointCount > UINT32_MAX || mesh.triangleCount > UINT32_MAX) return 0;
    const std::vector<MeshFileColumn> columns = meshFileColumns(mesh);
    std::string header = "ply\nformat binary_little_endian 1.0\n";
    if (!mesh.name.empty()) header += "comment " + mesh.name + "\n";
    if (mesh.georeference)
        for (const std::string& line : meshGeoreferenceLines(*mesh.georeference)) header += "comment " + line + "\n";
    const char* positionType = mesh.mapPoints ? "double" : "float";
    header += "element vertex " + std::to_string(mesh.pointCount) + "\nproperty " + positionType + " x\nproperty " +
              positionType + " y\nproperty " + positionType + " z\n";
    const size_t positionBytes = mesh.mapPoints ? 24 : 12;
    size_t recordBytes = positionBytes;
    for (const MeshFileColumn& c : columns) {
        for (int i = 0; i < c.column->width; ++i) header += "property float " + std::string(c.column->plyNames[i]) + "\n";
        recordBytes += 4 * size_t(c.column->width);
    }
    header += "element face " + std::to_string(mesh.triangleCount) +
              "\nproperty list uchar uint vertex_indices\nend_header\n";
    announceFileBytes(header.size() + uint64_t(mesh.pointCount) * recordBytes + uint64_t(mesh.triangleCount) * 13, 0);
    if (!sinkText(sink, header)) return 0;
    std::vector<uint8_t> record(recordBytes);
    for (size_t i = 0; i < mesh.pointCount; ++i) {
        uint8_t* at = record.data();
        if (mesh.mapPoints) {
            for (int k = 0; k < 3; ++k) {
                uint64_t bits;
                std::memcpy(&bits, &mesh.mapPoints[3 * i + k], 8);
                for (int b = 0; b < 8; ++b) *at++ = static_cast<uint8_t>(bits >> (8 * b));
            }
        } else {
            float p[3];
            meshFilePoint(mesh, i, p);
            at = putF32LE(putF32LE(putF32LE(at, p[0]), p[1]), p[2]);
        }
        for (const MeshFileColumn& c : columns)
            for (int k = 0; k < c.column->width; ++k) at = putF32LE(at, c.values[c.column->width * i + k]);
        if (!sinkBytes(sink, record.data(), record.size())) return 0;
    }
    for (size_t t = 0; t < mesh.triangleCount; ++t) {
        uint8_t face[13] = {3};
        uint8_t* at = face + 1;
        for (int k = 0; k < 3; ++k) at = putU32LE(at, meshFileCorner(mesh, t, k));
        if (!sinkBytes(sink, face, sizeof face)) return 0;
    }
    return 1;
}

int writeMeshStl(ByteSink* sink, const MeshView& mesh) {
    if (mesh.triangleCount > UINT32_MAX) return 0;
    // 80 bytes of header that must not begin with "solid", or readers take
    // the file for the text form.
    uint8_t header[80] = {};
    std::memcpy(header, "Terravane binary STL", 20);
    announceFileBytes(84 + uint64_t(mesh.triangleCount) * 50, 0);
    if (!sinkBytes(sink, header, sizeof header)) return 0;
    if (!sinkU32LE(sink, static_cast<uint32_t>(mesh.triangleCount))) return 0;
    for (size_t t = 0; t < mesh.triangleCount; ++t)
        if (!writeStlTriangle(sink, mesh, t)) return 0;
    return 1;
}

int writeMesh(ByteSink* sink, MeshFileFormat format, const MeshView& mesh) {
    const MeshFileFormatInfo* row = meshFileFormatInfo(format);
    if (!row || !row->write) return 0;
    return row->write(sink, mesh);
}

// What a format does not carry is left out of the view, so every writer
// writes only what its row promises. An OBJ with a picture and its .mtl are
// written together, the .mtl in its place first, so that no OBJ names a
// library that is not there and a failed OBJ leaves the earlier pair as it was.
int writeMeshFile(const std::string& path, MeshFileFormat format, const MeshView& mesh, std::string* reason) {
    const MeshFileFormatInfo* row = meshFileFormatInfo(format);
    if (!row) {
        *reason = "use " + meshFileEndings();
        return 0;
    }
    MeshView written = mesh;
    if (!row->carriesColumns) written.uvs = nullptr;
    if (!row->takesTexture) written.texture = nullptr;
    MeshTexture objTexture;
    if (format == MESH_FILE_OBJ && written.texture) {
        objTexture.picture = mesh.texture->picture;
        objTexture.relativePath = mesh.texture->relativePath;
        objTexture.mimeType = mesh.texture->mimeType;
        const std::string name = path.substr(fileNameStart(path));
        const size_t dot = name.rfind('.');
        objTexture.materialLibrary = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".mtl";
        written.texture = &objTexture;
    }
    if (row->writeFiles) return row->writeFiles(path, written, reason);
    const MeshFileJob job = {row, &written};
    const SinkWrite meshFile = {writeMeshThrough, &job};
    if (format != MESH_FILE_OBJ || !written.texture)
        return writeFilesTogether({{path, writeSinkToFile, &meshFile}}, reason);
    const std::string library = path.substr(0, fileNameStart(path)) + objTexture.materialLibrary;
    const SinkWrite material = {writeObjMaterialThrough, &written};
    return writeFilesTogether({{library, writeSinkToFile, &material}, {path, writeSinkToFile, &meshFile}}, reason);
}
