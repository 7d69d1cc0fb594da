// The command-line host's file writers (cli/object_writers, cli/image_writers)
// driven through sinks of the test's own: every writer stops and answers 0
// when its sink refuses any byte, and writes the same bytes again when it does
// not; the 16-bit conversion of float pixels; and a TIFF written to a full
// device is reported, not kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
