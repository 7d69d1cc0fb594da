// What a mesh file's point carries besides its position, one row per column,
// and how each format names it; the writers (object_writers.cpp,
// gltf_writer.cpp) loop over the columns a mesh has, so a new attribute is
// one more row in POINT_COLUMNS and its fill function.
#pragma once

#include <vector>

#include "object_writers.h"

struct PointColumn {
    const char* name;           // for messages
    int width;                  // floats per point
    const char* objKeyword;     // its OBJ line ("vt", "vn")
    int objFaceSlot;            // its index's place in an OBJ face corner, v/vt/vn: 1 or 2
    const char* plyNames[3];    // its PLY properties, width of them
    const char* gltfAttribute;  // its glTF attribute
    int gltfFlipsV;             // glTF's v runs down from the picture's top: written 1 - v
    // Fills width floats per point in the file's frame; answers 0 when the
    // mesh has no such column.
    int (*fill)(const MeshView& mesh, std::vector<float>* values);
};

struct MeshFileColumn {
    const PointColumn* column;
    std::vector<float> values;  // column->width per point
};

// The columns this mesh has, in the table's order.
std::vector<MeshFileColumn> meshFileColumns(const MeshView& mesh);
