// What every mesh file carries besides positions (cli/object_writers,
// cli/gltf_writer, cli/solid): one UV and one unit normal per point in OBJ and
// PLY, area-weighted normals in the file's frame, UVs through --solid, the
// table of formats, and --texture (its checks, and the .mtl that names the
// picture relative to the OBJ).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/object_writers.h"
#include "cli/print_shape.h"
#include "cli/solid.h"
#include "cli_support.h"
#include "mesh_file_reading.h"
#include "test_support.h"

namespace {

// A 6 x 4 map of varied heights, with no real-world sizes.
std::string smallMap() {
    std::string bytes = "P5\n6 4\n255\n";
    for (int i = 0; i < 24; ++i) bytes += static_cast<char>((i * 37) % 251);
    return writeTempFile("small.pgm", bytes);
}

// A picture terravane itself writes, so that it is a real PNG.
std::string picture(const std::string& name) {
    const std::string path = tempPath(name);
    CommandResult run = runTerravane({"image", smallMap(), "-o", path, "--as", "grey-8bit"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return path;
}

void expectUnitNormals(const MeshFile& file, const char* name) {
    ASSERT_EQ(file.normals.size(), file.points.size()) << name << ": one normal per point";
    for (size_t i = 0; i < file.normals.size(); i += 3) {
        const float* n = &file.normals[i];
        ASSERT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 1e-6f) << name << " point " << i / 3;
    }
}

}  // namespace

// The host's frame: y = 0.5 x + 0.25 z on a 3 x 3 grid, triangles facing up
// as the module sends them, and one point that no triangle uses.
TEST(CliMeshColumns, NormalsOfATiltedPlaneAreItsNormal) {
    std::vector<float> points;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) points.insert(points.end(), {float(col), 0.5f * col + 0.25f * row, float(row)});
    points.insert(points.end(), {9, 9, 9});
    std::vector<uint32_t> triangles;
    for (uint32_t row = 0; row < 2; ++row) {
        for (uint32_t col = 0; col < 2; ++col) {
            const uint32_t p = 3 * row + col;
            // Host (left-handed) order: clockwise seen from above.
            triangles.insert(triangles.end(), {p, p + 3, p + 1, p + 1, p + 3, p + 4});
        }
    }
    const struct {
        const char* name;
        MeshUp up;
        float plane[3];  // the plane's normal in the file's frame, up the tilt
        float lonely[3]; // the file's up axis
    } cases[] = {
        // y up: the file's z is -z, so y = 0.5 x - 0.25 z.
        {"YUp", MESH_UP_Y, {-0.5f, 1.0f, 0.25f}, {0, 1, 0}},
        // z up: the file's (x, y, z) is the host's (x, z, y), so z = 0.5 x + 0.25 y.
        {"ZUp", MESH_UP_Z, {-0.5f, -0.25f, 1.0f}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        MeshView mesh{points.data(), 10, triangles.data(), 8, "plane"};
        mesh.up = c.up;
        const std::string obj = tempPath(std::string(c.name) + ".obj"), ply = tempPath(std::string(c.name) + ".ply");
        std::string reason;
        ASSERT_EQ(writeMeshFile(obj, MESH_FILE_OBJ, mesh, &reason), 1) << reason;
        ASSERT_EQ(writeMeshFile(ply, MESH_FILE_PLY, mesh, &reason), 1) << reason;
        const float length = std::sqrt(c.plane[0] * c.plane[0] + c.plane[1] * c.plane[1] + c.plane[2] * c.plane[2]);
        for (const MeshFile& file : {readObj(obj), readPly(ply)}) {
            expectUnitNormals(file, c.name);
            ASSERT_EQ(file.normals.size(), 30u) << c.name;
            for (size_t p = 0; p < 9; ++p)
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(file.normals[3 * p + i], c.plane[i] / length, 1e-6f) << c.name << " point " << p;
            for (int i = 0; i < 3; ++i) EXPECT_EQ(file.normals[27 + i], c.lonely[i]) << c.name << " lonely point";
            EXPECT_TRUE(file.uvs.empty()) << c.name << ": no UV map was received";
        }
    }
}

// Normals weigh each triangle by its area: a point shared by a large flat
// triangle and a small steep one leans little.
TEST(CliMeshColumns, NormalsWeighTrianglesByArea) {
    // Host frame. Large triangle in y = 0 (area 50), small one tilted up in x.
    const float points[] = {0, 0, 0, 0, 0, 10, 10, 0, 0, -1, 1, 0, 0, 0, -1};
    const uint32_t triangles[] = {0, 1, 2, 0, 4, 3};
    MeshView mesh{points, 5, triangles, 2, "weights"};
    std::vector<float> normals;
    meshFileNormals(mesh, &normals);
    // In the file's frame (z negated, corners reversed) the large triangle's
    // cross product is (0, 100, 0), the small one's (1, 1, 0): point 0 sums
    // them to (1, 101, 0).
    const float length = std::sqrt(1.0f + 101.0f * 101.0f);
    EXPECT_NEAR(normals[0], 1.0f / length, 1e-6f);
    EXPECT_NEAR(normals[1], 101.0f / length, 1e-6f);
    EXPECT_NEAR(normals[2], 0.0f, 1e-6f);
}

// End to end: the module's UV map reaches the file, one pair per point, u
// from the west edge to the east, v from the south to the north (the file's
// +z is south).
TEST(CliMeshColumns, ObjAndPlyCarryOneUvAndOneNormalPerPoint) {
    const std::string map = smallMap();
    for (const char* ending : {".obj", ".ply"}) {
        const std::string out = tempPath(std::string("columns") + ending);
        CommandResult run = runTerravane({"object", map, "-o", out, "--json", "--mesh-type", "adaptive"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(summaryOf(run)["uvMap"], true) << ending;
        EXPECT_TRUE(summaryOf(run)["texture"].is_null()) << ending;
        const MeshFile file = std::string(ending) == ".obj" ? readObj(out) : readPly(out);
        ASSERT_FALSE(file.points.empty());
        ASSERT_EQ(file.uvs.size() / 2, file.points.size() / 3) << ending << ": one UV per point";
        expectUnitNormals(file, ending);
        float low[3], high[3];
        for (int i = 0; i < 3; ++i) low[i] = high[i] = file.points[i];
        for (size_t p = 0; p < file.points.size(); ++p) {
            low[p % 3] = std::min(low[p % 3], file.points[p]);
            high[p % 3] = std::max(high[p % 3], file.points[p]);
        }
        for (size_t p = 0; p < file.points.size() / 3; ++p) {
            EXPECT_NEAR(file.uvs[2 * p], (file.points[3 * p] - low[0]) / (high[0] - low[0]), 1e-5f) << ending << p;
            EXPECT_NEAR(file.uvs[2 * p + 1], (high[2] - file.points[3 * p + 2]) / (high[2] - low[2]), 1e-5f)
                << ending << p;
            EXPECT_GT(file.normals[3 * p + 1], 0.0f) << ending << " point " << p << " faces up";
        }
    }
}

// Base points take the UV of the outline point above them; the fan's centre
// the mean along the outline weighed by edge length: 0.5, 0.5 for this
// rectangle although its bottom edge has a point near one end (a plain mean
// of the five outline points would give u = 0.42).
TEST(CliMeshColumns, SolidKeepsUvsOnWallsAndBase) {
    const float points[] = {0, 0, 0, 0.1f, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    const float uvs[] = {0, 0, 0.1f, 0, 1, 0, 0, 1, 1, 1};
    const uint32_t triangles[] = {0, 3, 1, 1, 3, 4, 1, 4, 2};
    SolidMesh solid;
    std::string reason;
    ASSERT_EQ(solidFromSurface(points, 5, triangles, 3, 1.0f, &solid, &reason, uvs), 1) << reason;
    const size_t count = solid.points.size() / 3;
    ASSERT_EQ(solid.uvs.size(), 2 * count);
    EXPECT_EQ(std::vector<float>(solid.uvs.begin(), solid.uvs.begin() + 10), std::vector<float>(uvs, uvs + 10));
    for (size_t p = 5; p + 1 < count; ++p) {
        const float* under = &solid.points[3 * p];
        int found = 0;
        for (size_t q = 0; q < 5; ++q) {
            if (points[3 * q] != under[0] || points[3 * q + 2] != under[2]) continue;
            found = 1;
            EXPECT_EQ(solid.uvs[2 * p], uvs[2 * q]) << "base point " << p;
            EXPECT_EQ(solid.uvs[2 * p + 1], uvs[2 * q + 1]) << "base point " << p;
        }
        EXPECT_TRUE(found) << "base point " << p << " lies under an outline point";
    }
    EXPECT_NEAR(solid.uvs[2 * count - 2], 0.5f, 1e-6f);
    EXPECT_NEAR(solid.uvs[2 * count - 1], 0.5f, 1e-6f);

    SolidMesh plain;
    ASSERT_EQ(solidFromSurface(points, 5, triangles, 3, 1.0f, &plain, &reason), 1) << reason;
    EXPECT_TRUE(plain.uvs.empty()) << "no UV map in, none out";
}

// The same end to end: every point of the closed OBJ has its UV, and a base
// point's is the one of the surface point above it.
TEST(CliMeshColumns, SolidObjFileHasUvsUnderEveryOutlinePoint) {
    const std::string out = tempPath("solid-uvs.obj");
    CommandResult run = runTerravane({"object", smallMap(), "-o", out, "--solid", "0.5", "--density", "100"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const MeshFile file = readObj(out);
    const size_t count = file.points.size() / 3;
    ASSERT_EQ(file.uvs.size(), 2 * count);
    expectUnitNormals(file, "solid");
    float lowest = file.points[1];
    for (size_t p = 0; p < count; ++p) lowest = std::min(lowest, file.points[3 * p + 1]);
    std::map<std::pair<float, float>, std::pair<float, float>> top;
    size_t base = 0, centres = 0;
    for (size_t p = 0; p < count; ++p) {
        const std::pair<float, float> at(file.points[3 * p], file.points[3 * p + 2]);
        const std::pair<float, float> uv(file.uvs[2 * p], file.uvs[2 * p + 1]);
        if (file.points[3 * p + 1] > lowest) {
            top[at] = uv;
        } else if (top.count(at)) {
            ++base;
            EXPECT_EQ(uv, top[at]) << "base point " << p;
        } else {
            ++centres;
            EXPECT_NEAR(uv.first, 0.5f, 1e-6f) << "the fan's centre";
            EXPECT_NEAR(uv.second, 0.5f, 1e-6f) << "the fan's centre";
        }
    }
    EXPECT_EQ(base, 2u * (6 + 4) - 4) << "one base point under each outline point of the full 6 x 4 grid";
    EXPECT_EQ(centres, 1u);
}

TEST(CliMeshColumns, TableOfFormats) {
    for (const MeshFileFormatInfo& row : meshFileFormats()) {
        std::string upper = std::string("MODEL") + row.ending;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(meshFileFormatFor(std::string("a.b/model") + row.ending), row.format) << row.ending;
        EXPECT_EQ(meshFileFormatFor(upper), row.format) << upper;
        EXPECT_EQ(shapeUpFor(row.format, shapeOptionsNone()), row.up) << row.ending;
        EXPECT_NE(meshFileEndings().find(row.ending), std::string::npos) << row.ending;
    }
    EXPECT_EQ(meshFileEndings(), ".obj, .ply, .stl, .glb or .gltf");
    for (const char* name : {"model.dxf", "model", "model.obj.bak", "obj", "folder.obj/model"})
        EXPECT_EQ(meshFileFormatFor(name), MESH_FILE_NONE) << name;

    CommandResult run = runTerravane({"object", smallMap(), "-o", tempPath("model.fbx")});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("model.fbx: use .obj, .ply, .stl, .glb or .gltf"), std::string::npos) << run.err;
}

// Checked before the module is even loaded: with a module path that does not
// exist, a texture problem must still be what is reported (status 1, not 6).
TEST(CliMeshColumns, TextureProblemsAreUsageErrors) {
    const std::string text = writeTempFile("notes.png", "these are notes, not a picture\n");
    const std::string real = picture("real.png");
    const struct {
        const char* name;
        std::string output;
        std::string texture;
        const char* reason;
    } cases[] = {
        {"MissingPicture", tempPath("missing.obj"), tempPath("no-such.png"), "cannot be read"},
        {"TextNamedPng", tempPath("text.glb"), text, "is not a PNG or JPEG picture"},
        {"FolderAsPicture", tempPath("folder.gltf"), tempPath(""), "cannot be read"},
        {"PlyTakesNoPicture", tempPath("mesh.ply"), real, "cannot carry a picture; use .obj, .glb or .gltf"},
        {"StlTakesNoPicture", tempPath("mesh.stl"), real, "cannot carry a picture; use .obj, .glb or .gltf"},
    };
    for (const auto& c : cases) {
        CommandResult run = runTerravane({"object", smallMap(), "-o", c.output, "--texture", c.texture, "--module",
                                          tempPath("no-such-module.p")});
        EXPECT_EQ(run.exitStatus, 1) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
        if (std::string(c.name) != "PlyTakesNoPicture" && std::string(c.name) != "StlTakesNoPicture") {
            EXPECT_NE(run.err.find(c.texture), std::string::npos) << c.name << " names the picture: " << run.err;
        }
        EXPECT_FALSE(fileExists(c.output)) << c.name;
    }
    CommandResult image = runTerravane({"image", smallMap(), "--texture", real});
    EXPECT_EQ(image.exitStatus, 1);
    EXPECT_NE(image.err.find("object imports only"), std::string::npos) << image.err;
}

// The OBJ in one folder, the picture in another: the .mtl beside the OBJ
// names the picture from the OBJ's folder, and the OBJ names the .mtl.
TEST(CliMeshColumns, MaterialNamesThePictureRelativeToTheObj) {
    const std::string folder = tempPath("meshes");
    std::filesystem::create_directories(folder + "/deep");
    std::filesystem::create_directories(tempPath("pictures"));
    const std::string pictureFile = picture("pictures/ortho.png");
    const std::string obj = folder + "/deep/terrain.obj";
    CommandResult run = runTerravane({"object", smallMap(), "-o", obj, "--texture", pictureFile, "--json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(summaryOf(run)["texture"], pictureFile);
    EXPECT_EQ(summaryOf(run)["uvMap"], true);
    const std::string material = readWholeFile(folder + "/deep/terrain.mtl");
    EXPECT_NE(material.find("\nmap_Kd ../../pictures/ortho.png\n"), std::string::npos) << material;
    EXPECT_EQ(material.compare(0, 15, "newmtl terrain\n"), 0) << material;
    const std::string text = readWholeFile(obj);
    EXPECT_EQ(text.compare(0, 19, "mtllib terrain.mtl\n"), 0) << text.substr(0, 40);
    const size_t use = text.find("\nusemtl terrain\n"), face = text.find("\nf ");
    EXPECT_TRUE(use != std::string::npos && use < face) << "the material is chosen before the first face";
    EXPECT_EQ(readObj(obj).uvs.size() / 2, readObj(obj).points.size() / 3);

    // The summary line says so too.
    CommandResult plain = runTerravane({"object", smallMap(), "-o", obj, "--texture", pictureFile});
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_NE(plain.out.find("; UV map, texture " + pictureFile + "\n"), std::string::npos) << plain.out;
}
