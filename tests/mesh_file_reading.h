// Mesh files as the command-line host writes them, read back for the
// end-to-end tests: OBJ (text), PLY (binary little-endian) and binary STL.
// A file that does not hold what its header says fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

// Reads three mesh formats into one structure, so that tests can compare them through the same
// fields. readObj() and readPly() fill points and triangles and then call addCorners() to derive
// the corners; readStl() has no shared points, so it fills corners directly and leaves points,
// triangles and uvs empty. The binary readers check the file's length against the counts in its
// header before they touch the records, and return an empty mesh with a test failure when the two
// disagree. u32At() and f32At() do the decoding for both.
struct MeshFile {
    std::vector<float> points;        // x, y, z per point
    std::vector<uint32_t> triangles;  // 0-based corners (OBJ, PLY)
    std::vector<float> corners;       // x, y, z per corner, three per triangle (every format)
    std::vector<float> normals;       // STL: per triangle; OBJ, PLY: nx, ny, nz per point
    std::vector<float> uvs;           // OBJ, PLY: u, v per point, as the file has them
};

// Runs once, after all points and triangles are in, since it looks points up by index and appends
// to corners. Corner index 2 copies points[6], points[7] and points[8].
inline void addCorners(MeshFile* mesh) {
    for (uint32_t index : mesh->triangles)
        for (int i = 0; i < 3; ++i) mesh->corners.push_back(mesh->points[3 * index + i]);
}

inline MeshFile readObj(const std::string& path) {
    MeshFile mesh;
    std::string text = readWholeFile(path);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        // On a last line without a newline, end is npos: substr stops at the end of the text by
        // itself, but end + 1 would wrap to 0 and start the file over.
        at = end == std::string::npos ? text.size() : end + 1;
        float x, y, z;
        unsigned a[3], t[3], n[3];
        // Lines starting with vn or vt fail this pattern at their second letter, where a number is
        // due, and fall through to the branches below.
        if (std::sscanf(line.c_str(), "v %f %f %f", &x, &y, &z) == 3) {
            mesh.points.insert(mesh.points.end(), {x, y, z});
        } else if (std::sscanf(line.c_str(), "vn %f %f %f", &x, &y, &z) == 3) {
            mesh.normals.insert(mesh.normals.end(), {x, y, z});
        } else if (std::sscanf(line.c_str(), "vt %f %f", &x, &y) == 2) {
            // The fullest face form is tried first. Each pattern must convert all its numbers, so
            // "f 1//1 2//2 3//3" stops the first one after a single number and is taken by the
            // second.
            mesh.uvs.insert(mesh.uvs.end(), {x, y});
        } else if (std::sscanf(line.c_str(), "f %u/%u/%u %u/%u/%u %u/%u/%u", &a[0], &t[0], &n[0], &a[1], &t[1], &n[1],
                               &a[2], &t[2], &n[2]) == 9 ||
                   std::sscanf(line.c_str(), "f %u//%u %u//%u %u//%u", &a[0], &n[0], &a[1], &n[1], &a[2], &n[2]) == 6 ||
                   std::sscanf(line.c_str(), "f %u %u %u", &a[0], &a[1], &a[2]) == 3) {
            // OBJ counts points from 1, so "f 1 2 3" becomes 0, 1, 2.
            mesh.triangles.insert(mesh.triangles.end(), {a[0] - 1, a[1] - 1, a[2] - 1});
            // The writer gives every point one UV and one normal, of its own index.
            if (line.find('/') != std::string::npos) {
                for (int k = 0; k < 3; ++k) EXPECT_EQ(n[k], a[k]) << line;
            }
            // With "//" or no slash at all the face has no UV index and t was never filled, so it
            // must not be read.
            if (line.find("//") == std::string::npos && line.find('/') != std::string::npos) {
                for (int k = 0; k < 3; ++k) EXPECT_EQ(t[k], a[k]) << line;
            }
        }
    }
    addCorners(&mesh);
    return mesh;
}

inline uint32_t u32At(const std::string& bytes, size_t at) {
    // Each byte goes through uint8_t first, because a signed char of 0xC8 would widen to
    // 0xFFFFFFC8 and spoil the higher bytes. The bytes 01 02 00 00 give 1 + 2 * 256 = 513 on a
    // machine of either byte order.
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

inline float f32At(const std::string& bytes, size_t at) {
    uint32_t bits = u32At(bytes, at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

inline MeshFile readPly(const std::string& path) {
    MeshFile mesh;
    std::string bytes = readWholeFile(path);
    size_t body = bytes.find("end_header\n");
    EXPECT_NE(body, std::string::npos);
    EXPECT_EQ(bytes.compare(0, 36, "ply\nformat binary_little_endian 1.0\n"), 0);
    unsigned points = 0, faces = 0;
    std::sscanf(bytes.c_str() + bytes.find("element vertex"), "element vertex %u", &points);
    std::sscanf(bytes.c_str() + bytes.find("element face"), "element face %u", &faces);
    // The vertex's float properties, in order, up to the face element.
    std::vector<std::string> properties;
    const std::string header = bytes.substr(0, body);
    for (size_t p = header.find("property float "); p != std::string::npos && p < header.find("element face");
         p = header.find("property float ", p + 1))
        properties.push_back(header.substr(p + 15, header.find('\n', p) - p - 15));
    // Gives a property's place in the record, or -1 if the file lacks it.
    auto column = [&](const char* name) {
        for (size_t i = 0; i < properties.size(); ++i)
            if (properties[i] == name) return int(i);
        return -1;
    };
    // The body starts after the 11 characters of "end_header" and its newline.
    size_t at = body + 11;
    const size_t record = 4 * properties.size();
    // A face takes 13 bytes: a count byte and three 4-byte indices. Four points with x, y, z and
    // two faces need 4 * 12 + 2 * 13 = 74 bytes after the header. Only float properties were
    // counted, so a vertex property of another type also shows up here as a wrong length.
    if (bytes.size() != at + record * size_t(points) + 13 * size_t(faces) || column("x") != 0) {
        ADD_FAILURE() << "PLY length " << bytes.size() << " for " << points << " points and " << faces << " faces";
        return mesh;
    }
    const char* const names[] = {"x", "y", "z", "nx", "ny", "nz", "s", "t"};
    std::vector<float>* const into[] = {&mesh.points, &mesh.points, &mesh.points, &mesh.normals,
                                        &mesh.normals, &mesh.normals, &mesh.uvs, &mesh.uvs};
    // Values are found by property name, not by place, and pushed in the order of names, so each
    // point adds x, y, z together. Absent normals or UVs leave their vectors empty.
    for (unsigned i = 0; i < points; ++i, at += record)
        for (int k = 0; k < 8; ++k)
            if (column(names[k]) >= 0) into[k]->push_back(f32At(bytes, at + 4 * size_t(column(names[k]))));
    for (unsigned t = 0; t < faces; ++t) {
        EXPECT_EQ(uint8_t(bytes[at]), 3);
        for (int k = 0; k < 3; ++k) mesh.triangles.push_back(u32At(bytes, at + 1 + 4 * k));
        at += 13;
    }
    addCorners(&mesh);
    return mesh;
}

inline MeshFile readStl(const std::string& path) {
    MeshFile mesh;
    std::string bytes = readWholeFile(path);
    if (bytes.size() < 84) {
        ADD_FAILURE() << "STL of " << bytes.size() << " bytes";
        return mesh;
    }
    EXPECT_NE(bytes.compare(0, 5, "solid"), 0) << "a binary STL must not look like the text form";
    uint32_t count = u32At(bytes, 80);
    // A binary STL has an 80-byte header, a 4-byte count and 50 bytes per triangle, so two
    // triangles make 184 bytes. The size_t keeps the product from wrapping in 32 bits.
    if (bytes.size() != 84 + 50 * size_t(count)) {
        ADD_FAILURE() << "STL length " << bytes.size() << " for " << count << " triangles";
        return mesh;
    }
    for (uint32_t t = 0; t < count; ++t) {
        size_t at = 84 + 50 * size_t(t);
        for (int i = 0; i < 3; ++i) mesh.normals.push_back(f32At(bytes, at + 4 * i));
        // Corners follow the 12-byte normal; the record's last two bytes are skipped.
        for (int i = 0; i < 9; ++i) mesh.corners.push_back(f32At(bytes, at + 12 + 4 * i));
    }
    return mesh;
}
