// The command-line host's file writers (cli/object_writers, cli/image_writers)
// driven through sinks of the test's own: every writer stops and answers 0
// when its sink refuses any byte, and writes the same bytes again when it does
// not; the mesh files' up axis; the 16-bit conversion of float pixels; and a
// TIFF written to a full device is reported, not kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cli/image_writers.h"
#include "cli/object_writers.h"
#include "hostabi/lwhost.h"
#include "test_support.h"

namespace {

// Takes `limit` bytes, then refuses.
struct LimitedSink {
    std::string bytes;
    size_t limit;
};

int writeLimited(void* context, const uint8_t* data, size_t count) {
    LimitedSink* sink = static_cast<LimitedSink*>(context);
    if (sink->bytes.size() + count > sink->limit) return 0;
    sink->bytes.append(reinterpret_cast<const char*>(data), count);
    return 1;
}

const float POINTS[] = {0, 0, 0, 0, 0, 1, 1, 0.5f, 0, 1, 0.25f, 1};
const uint32_t TRIANGLES[] = {0, 1, 2, 2, 1, 3};
const float UVS[] = {0, 0, 0, 1, 1, 0, 1, 1};
const MeshTexture TEXTURE = {"ortho.png", "../ortho.png", "image/png", std::string("\x89PNG\r\n\x1a\n", 8), "quad.mtl"};
const float GREY[] = {0, 0.25f, 0.5f, 0.75f, 1, 0};
const uint8_t RGBA[] = {0, 0, 0, 255, 63, 63, 63, 255, 127, 127, 127, 255, 191, 191, 191, 255, 255, 255, 255, 255, 0, 0, 0, 255};

struct WriterCase {
    const char* name;
    std::function<int(ByteSink*)> write;
};

std::vector<WriterCase> writerCases() {
    static const MeshView mesh{POINTS, 4, TRIANGLES, 2, "quad"};
    static const ImageView grey{LWIMTYP_GREYFP, 3, 2, reinterpret_cast<const uint8_t*>(GREY)};
    static const ImageView rgba{LWIMTYP_RGBA32, 3, 2, RGBA};
    return {
        {"Obj", [](ByteSink* s) { return writeMeshObj(s, mesh); }},
        {"Ply", [](ByteSink* s) { return writeMeshPly(s, mesh); }},
        {"Stl", [](ByteSink* s) { return writeMeshStl(s, mesh); }},
        {"StlZUp", [](ByteSink* s) {
             MeshView upright = mesh;
             upright.up = MESH_UP_Z;
             return writeMeshStl(s, upright);
         }},
        {"ObjWithUvsAndTexture", [](ByteSink* s) {
             MeshView draped = mesh;
             draped.uvs = UVS;
             draped.texture = &TEXTURE;
             return writeMeshObj(s, draped);
         }},
        {"PlyWithUvs", [](ByteSink* s) {
             MeshView mapped = mesh;
             mapped.uvs = UVS;
             return writeMeshPly(s, mapped);
         }},
        {"Glb", [](ByteSink* s) { return writeMeshGlb(s, mesh); }},
        {"GlbWithEmbeddedPicture", [](ByteSink* s) {
             MeshView draped = mesh;
             draped.uvs = UVS;
             draped.texture = &TEXTURE;
             return writeMeshGlb(s, draped);
         }},
        {"PngGreyFloat", [](ByteSink* s) { return writeImagePng(s, grey); }},
        {"PngRgba", [](ByteSink* s) { return writeImagePng(s, rgba); }},
        {"PfmGreyFloat", [](ByteSink* s) { return writeImagePfm(s, grey); }},
        {"PfmRgba", [](ByteSink* s) { return writeImagePfm(s, rgba); }},
        {"PgmGreyFloat", [](ByteSink* s) { return writeImagePgm(s, grey); }},
    };
}

}  // namespace

TEST(CliWriters, EveryRefusedByteFailsTheWriter) {
    for (const WriterCase& c : writerCases()) {
        std::string whole;
        ByteSink full = sinkToString(&whole);
        ASSERT_EQ(c.write(&full), 1) << c.name;
        ASSERT_EQ(full.written, whole.size()) << c.name;
        for (size_t limit = 0; limit < whole.size(); ++limit) {
            LimitedSink limited{"", limit};
            ByteSink sink{writeLimited, &limited, 0, 0};
            ASSERT_EQ(c.write(&sink), 0) << c.name << " with " << limit << " of " << whole.size() << " bytes";
            ASSERT_EQ(whole.compare(0, limited.bytes.size(), limited.bytes), 0) << c.name << " at " << limit;
        }
        std::string again;
        ByteSink second = sinkToString(&again);
        EXPECT_EQ(c.write(&second), 1) << c.name;
        EXPECT_EQ(again, whole) << c.name << " writes the same bytes every time";
    }
}

// z up: x east, y north (the host's z), z up (the host's y), corners
// reversed as for y up, so faces still point up and north stays north.
TEST(CliWriters, ZUpTradesYAndZWithoutMirroring) {
    MeshView mesh{POINTS, 4, TRIANGLES, 2, "quad"};
    mesh.up = MESH_UP_Z;
    std::string obj;
    ByteSink sink = sinkToString(&obj);
    ASSERT_EQ(writeMeshObj(&sink, mesh), 1);
    // Normals in the z-up frame: the triangles' cross products are (-0.5, 0, 1)
    // and (-0.25, 0.25, 1); points 2 and 3 share both, (-0.75, 0.25, 2).
    EXPECT_EQ(obj, "o quad\nv 0 0 0\nv 0 1 0\nv 1 0 0.5\nv 1 1 0.25\n"
                   "vn -0.4472136 0 0.8944272\nvn -0.3487429 0.11624764 0.9299811\n"
                   "vn -0.3487429 0.11624764 0.9299811\nvn -0.23570226 0.23570226 0.94280905\n"
                   "f 3//3 2//2 1//1\nf 4//4 2//2 3//3\n");

    std::string stl;
    sink = sinkToString(&stl);
    ASSERT_EQ(writeMeshStl(&sink, mesh), 1);
    ASSERT_EQ(stl.size(), 84u + 2 * 50);
    for (int t = 0; t < 2; ++t) {
        float normal[3];
        std::memcpy(normal, stl.data() + 84 + 50 * t, sizeof normal);
        EXPECT_GT(normal[2], 0.5f) << "triangle " << t << " faces up";
    }

    const float onAxes[] = {-0.0f, -0.0f, -0.0f};
    const MeshView zero{onAxes, 1, nullptr, 0, "", MESH_UP_Z};
    float written[3];
    meshFilePoint(zero, 0, written);
    EXPECT_FALSE(std::signbit(written[1]) || std::signbit(written[2])) << "no -0 in the traded axes";
}

TEST(CliWriters, FloatPixelsToSixteenBits) {
    const struct {
        float value;
        uint16_t level;
    } cases[] = {
        {0.0f, 0},          {-0.5f, 0},     {std::numeric_limits<float>::quiet_NaN(), 0},
        {0.25f, 16384},     {0.75f, 49151}, {1.0f, 65535},
        {1.5f, 65535},      {std::numeric_limits<float>::infinity(), 65535},
        {0.5f, 32768},  // 32767.5: half a level rounds up
    };
    for (const auto& c : cases) EXPECT_EQ(sampleTo16Bit(c.value), c.level) << c.value;
}

TEST(CliWriters, FullDeviceIsReportedAndNothingKept) {
    std::string path = tempPath("full.tif");
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    const ImageView grey{LWIMTYP_GREYFP, 3, 2, reinterpret_cast<const uint8_t*>(GREY)};
    std::string reason;
    EXPECT_EQ(writeImageFile(path, IMAGE_FILE_TIFF, grey, &reason), 0);
    EXPECT_NE(reason.find("cannot be written"), std::string::npos) << reason;
    const MeshView mesh{POINTS, 4, TRIANGLES, 2, "quad"};
    std::string missing = tempPath("no-such-folder/quad.obj");
    reason.clear();
    EXPECT_EQ(writeMeshFile(missing, MESH_FILE_OBJ, mesh, &reason), 0);
    EXPECT_NE(reason.find("cannot be created"), std::string::npos) << reason;
}

namespace {

// An OBJ and its .mtl are one set: an OBJ that cannot be written (here to a
// full device) leaves the .mtl beside it as it was, and a pair that can be
// written replaces both.
TEST(CliWriters, AnObjAndItsMaterialLibraryAreWrittenTogether) {
    MeshView mesh{POINTS, 4, TRIANGLES, 2, "quad"};
    mesh.uvs = UVS;
    mesh.texture = &TEXTURE;
    const std::string library = tempPath("pair.mtl");
    writeTempFile("pair.mtl", "the earlier library\n");
    const std::string full = tempPath("pair.obj");
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    std::string reason;
    EXPECT_EQ(writeMeshFile(full, MESH_FILE_OBJ, mesh, &reason), 0);
    EXPECT_NE(reason.find("pair.obj: cannot be written"), std::string::npos) << reason;
    EXPECT_EQ(readWholeFile(library), "the earlier library\n");
    const std::string obj = tempPath("pair2.obj");
    EXPECT_EQ(writeMeshFile(obj, MESH_FILE_OBJ, mesh, &reason), 1) << reason;
    EXPECT_EQ(readWholeFile(obj).rfind("mtllib pair2.mtl\n", 0), 0u);
    EXPECT_NE(readWholeFile(tempPath("pair2.mtl")).find("map_Kd ../ortho.png"), std::string::npos);
}

}  // namespace
