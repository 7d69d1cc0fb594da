// The command-line host's printing step on meshes built here (cli/solid,
// cli/printing): closing a surface into a solid (every edge used once each
// way, Euler characteristic 2, one part, no sliver, the volume of the prism
// under the surface), the surfaces it refuses and why, and exaggeration,
// fit and the file's up axis.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cli/print_shape.h"
#include "cli/solid.h"
#include "solid_checks.h"

namespace {

struct Surface {
    std::vector<float> points;        // x, y, z: the host's frame, y up
    std::vector<uint32_t> triangles;  // facing up
};

// Triangle (a, b, c), turned to face up when it does not.
void addUpTriangle(Surface* s, uint32_t a, uint32_t b, uint32_t c) {
    if (cornerCross(&s->points[3 * a], &s->points[3 * b], &s->points[3 * c], 1) < 0) std::swap(b, c);
    s->triangles.insert(s->triangles.end(), {a, b, c});
}

// A grid of cols x rows points, x = column, z = row, two triangles a cell;
// `keep` says which cells are meshed.
Surface gridSurface(uint32_t cols, uint32_t rows, const std::function<float(float, float)>& height,
                    const std::function<bool(uint32_t, uint32_t)>& keep = nullptr) {
    Surface s;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) s.points.insert(s.points.end(), {float(c), height(float(c), float(r)), float(r)});
    for (uint32_t r = 0; r + 1 < rows; ++r) {
        for (uint32_t c = 0; c + 1 < cols; ++c) {
            if (keep && !keep(c, r)) continue;
            const uint32_t p00 = r * cols + c, p10 = p00 + 1, p01 = p00 + cols, p11 = p01 + 1;
            addUpTriangle(&s, p00, p01, p10);
            addUpTriangle(&s, p10, p01, p11);
        }
    }
    return s;
}

// Rows of points at uneven x positions (the ends of every row at the same x),
// zipped together row by row, as an adaptive mesher leaves points along the
// outline wherever it inserted them. Heights from a fixed bumpy function.
Surface zippedSurface(const std::vector<std::vector<float>>& rows) {
    Surface s;
    std::vector<uint32_t> first;
    for (size_t r = 0; r < rows.size(); ++r) {
        first.push_back(static_cast<uint32_t>(s.points.size() / 3));
        for (float x : rows[r]) s.points.insert(s.points.end(), {x, 3.0f + std::sin(1.7f * x + float(r)), 1.5f * r});
    }
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
        size_t i = 0, j = 0;  // along row r and row r + 1
        while (i + 1 < rows[r].size() || j + 1 < rows[r + 1].size()) {
            const bool lower = j + 1 == rows[r + 1].size() ||
                               (i + 1 < rows[r].size() && rows[r][i + 1] <= rows[r + 1][j + 1]);
            const uint32_t a = first[r] + uint32_t(i), b = first[r + 1] + uint32_t(j);
            if (lower) addUpTriangle(&s, a, b, a + 1), ++i;
            else addUpTriangle(&s, a, b, b + 1), ++j;
        }
    }
    return s;
}

float lowestOf(const Surface& s) {
    float low = s.points[1];
    for (size_t i = 1; i < s.points.size(); i += 3) low = std::min(low, s.points[i]);
    return low;
}

}  // namespace

TEST(CliSolid, ClosesSurfacesIntoOutwardSolids) {
    const struct Case {
        const char* name;
        Surface surface;
        float depth;
        double volume;  // known exactly, or NaN: the prism under the surface
    } cases[] = {
        {"FlatSquare", gridSurface(2, 2, [](float, float) { return 5.0f; }), 2.0f, 2.0},
        {"TiltedPlane", gridSurface(3, 3, [](float x, float z) { return 1.0f + 0.5f * x + 0.25f * z; }), 1.0f, 7.0},
        // A slab of 4 x 0.5 and six triangles of area 0.5 at a mean height of 1.
        {"Peak", gridSurface(3, 3, [](float x, float z) { return x == 1 && z == 1 ? 3.0f : 0.0f; }), 0.5f, 5.0},
        {"LongRoughGrid", gridSurface(40, 7, [](float x, float z) { return std::fmod(x * 7.3f + z * 3.1f, 5.0f); }),
         3.0f, NAN},
        {"UnevenOutline", zippedSurface({{0, 0.3f, 1, 2.5f, 4}, {0, 1.7f, 2, 4}, {0, 0.1f, 0.2f, 3.9f, 4}}), 0.25f, NAN},
        {"HighAboveTheOrigin", gridSurface(5, 4, [](float x, float z) { return 4000.0f + 37.0f * x - 11.0f * z; }),
         0.5f, NAN},
    };
    for (const Case& c : cases) {
        const Surface& s = c.surface;
        const size_t pointCount = s.points.size() / 3, triangleCount = s.triangles.size() / 3;
        SolidMesh solid;
        std::string reason;
        ASSERT_EQ(solidFromSurface(s.points.data(), pointCount, s.triangles.data(), triangleCount, c.depth, &solid,
                                   &reason), 1) << c.name << ": " << reason;
        SolidCheck check = checkSolid(solid.points, solid.triangles);
        EXPECT_EQ(check.unpairedEdges, 0u) << c.name;
        EXPECT_EQ(check.euler(), 2) << c.name;
        EXPECT_EQ(check.parts, 1u) << c.name;
        EXPECT_EQ(check.slivers, 0u) << c.name;
        const double base = double(lowestOf(s)) - c.depth;
        const double prism = prismVolume(s.points, s.triangles, 1, base);
        EXPECT_GT(check.volume, 0.0) << c.name;
        EXPECT_NEAR(check.volume, prism, 1e-9 * prism) << c.name;
        if (!std::isnan(c.volume)) {
            EXPECT_NEAR(check.volume, c.volume, 1e-12) << c.name;
        }
        // The surface is kept as it came, point for point and triangle for
        // triangle; what was added lies on the base or below the outline.
        ASSERT_GE(solid.points.size(), s.points.size()) << c.name;
        EXPECT_EQ(std::vector<float>(solid.points.begin(), solid.points.begin() + s.points.size()), s.points) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(solid.triangles.begin(), solid.triangles.begin() + s.triangles.size()),
                  s.triangles) << c.name;
        for (size_t i = s.points.size() + 1; i < solid.points.size(); i += 3)
            ASSERT_EQ(solid.points[i], float(base)) << c.name << " point " << i / 3;
        // One base point per outline point and the centre; two wall
        // triangles and one base triangle per outline edge.
        const size_t outline = (solid.points.size() - s.points.size()) / 3 - 1;
        EXPECT_EQ(solid.triangles.size() / 3, triangleCount + 3 * outline) << c.name;
    }
}

// Surfaces of maps whose holes were left open: a hole, two parts, outlines
// that touch at a point. Each outline gets its walls and the base is the
// surface turned over: every edge once each way, no sliver, the parts the
// surface has and the Euler characteristic its shape gives (2 for a part
// without holes, 0 with one hole; pieces touching at a point share that
// point), the prism's volume (exactly, unless outlines touch: there the
// walls part by a hundredth of a side), and no edge of four faces once the
// corners are welded.
TEST(CliSolid, ClosesSurfacesWithOpenings) {
    auto rough = [](float x, float z) { return 2.0f + std::fmod(x * 7.3f + z * 3.1f, 5.0f); };
    const struct Case {
        const char* name;
        Surface surface;
        size_t parts;
        long euler;
        double tolerance;
    } cases[] = {
        {"Hole", gridSurface(4, 4, rough, [](uint32_t c, uint32_t r) { return !(c == 1 && r == 1); }), 1, 0, 1e-9},
        {"HoleOnTheBorderAndHoles", gridSurface(9, 7, rough,
                                                [](uint32_t c, uint32_t r) {
                                                    return !((c <= 2 && r >= 2 && r <= 3) || (c == 3 && r == 3) ||
                                                             (c == 6 && r == 4));
                                                }),
         1, 0, 1e-9},
        {"TwoParts", gridSurface(4, 2, rough, [](uint32_t c, uint32_t) { return c != 1; }), 2, 4, 1e-9},
        {"OutlinesTouch", gridSurface(3, 3, rough, [](uint32_t c, uint32_t r) { return c == r; }), 1, 3, 1e-2},
        {"HolesTouch", gridSurface(5, 5, rough, [](uint32_t c, uint32_t r) { return !((c == 1 && r == 1) || (c == 2 && r == 2)); }),
         1, -1, 1e-2},
    };
    for (const Case& c : cases) {
        const Surface& s = c.surface;
        SolidMesh solid;
        std::string reason;
        ASSERT_EQ(solidFromSurface(s.points.data(), s.points.size() / 3, s.triangles.data(), s.triangles.size() / 3,
                                   1.5f, &solid, &reason), 1) << c.name << ": " << reason;
        const SolidCheck check = checkSolid(solid.points, solid.triangles);
        EXPECT_EQ(check.unpairedEdges, 0u) << c.name;
        EXPECT_EQ(check.slivers, 0u) << c.name;
        EXPECT_EQ(check.parts, c.parts) << c.name;
        EXPECT_EQ(check.euler(), c.euler) << c.name;
        const double prism = prismVolume(s.points, s.triangles, 1, double(lowestOf(s)) - 1.5);
        EXPECT_NEAR(check.volume, prism, c.tolerance * prism) << c.name;
        // Welded as a slicer reads it, too: no edge of four faces where outlines touch.
        std::vector<float> corners;
        for (uint32_t p : solid.triangles) corners.insert(corners.end(), &solid.points[3 * p], &solid.points[3 * p] + 3);
        Surface welded;
        weldCorners(corners, &welded.points, &welded.triangles);
        EXPECT_EQ(checkSolid(welded.points, welded.triangles).unpairedEdges, 0u) << c.name;
    }
}

TEST(CliSolid, RefusesWhatCannotBeClosedOnce) {
    auto flat = [](float, float) { return 1.0f; };
    Surface hole = gridSurface(4, 4, flat, [](uint32_t c, uint32_t r) { return !(c == 1 && r == 1); });
    Surface holeDown = hole;
    for (size_t t = 0; t < holeDown.triangles.size(); t += 3) std::swap(holeDown.triangles[t + 1], holeDown.triangles[t + 2]);
    Surface concave = gridSurface(4, 4, flat, [](uint32_t c, uint32_t r) { return !(r == 1 && c >= 1); });
    Surface shared = gridSurface(2, 2, flat);
    shared.points.insert(shared.points.end(), {0.5f, 2.0f, 0.5f});
    shared.triangles.insert(shared.triangles.end(), {1, 2, 4});  // a third triangle on the square's diagonal
    Surface flipped = gridSurface(3, 3, flat);
    std::swap(flipped.triangles[4], flipped.triangles[5]);
    Surface down = gridSurface(3, 3, flat);
    for (size_t t = 0; t < down.triangles.size(); t += 3) std::swap(down.triangles[t + 1], down.triangles[t + 2]);
    Surface closed;
    closed.points = {0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0};
    closed.triangles = {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0};
    Surface pastTheEnd = gridSurface(2, 2, flat);
    pastTheEnd.triangles[5] = 4;
    Surface twice = gridSurface(2, 2, flat);
    twice.triangles[1] = twice.triangles[0];
    Surface high = gridSurface(2, 2, [](float, float) { return 3.0e7f; });
    const struct Case {
        const char* name;
        const Surface* surface;
        float depth;
        const char* reason;
    } cases[] = {
        {"HoleFacingDown", &holeDown, 1, "faces down"},
        {"ConcaveOutline", &concave, 1, "not star-shaped"},
        {"EdgeOfThreeTriangles", &shared, 1, "used by 3 triangles"},
        {"OneTriangleFlipped", &flipped, 1, "twice in one direction"},
        {"FacingDown", &down, 1, "faces down"},
        {"ClosedAlready", &closed, 1, "no outline"},
        {"PointPastTheEnd", &pastTheEnd, 1, "does not exist"},
        {"CornerTwice", &twice, 1, "uses one point twice"},
        {"NoDepth", &hole, 0, "some depth"},
        {"DepthLostInRounding", &high, 0.5f, "too small for the heights"},
    };
    for (const Case& c : cases) {
        const Surface& s = *c.surface;
        SolidMesh solid;
        solid.points = {1, 2, 3};
        std::string reason;
        EXPECT_EQ(solidFromSurface(s.points.data(), s.points.size() / 3, s.triangles.data(), s.triangles.size() / 3,
                                   c.depth, &solid, &reason), 0) << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
        EXPECT_TRUE(solid.points.empty() && solid.triangles.empty()) << c.name;
    }
    SolidMesh solid;
    std::string reason;
    EXPECT_EQ(solidFromSurface(nullptr, 0, nullptr, 0, 1, &solid, &reason), 0);
    EXPECT_NE(reason.find("no triangles"), std::string::npos) << reason;
}

TEST(CliSolid, ExaggerationThenFit) {
    // x from -2 to 2, z from -5 to 5 (the longer side), heights 10 to 20.
    const std::vector<float> points = {-2, 10, -5, 2, 12, 5, 0, 20, 0};
    ShapeOptions exaggerated = shapeOptionsNone();
    exaggerated.exaggeration = 2;
    ShapeOptions fitted = shapeOptionsNone();
    fitted.hasFit = 1;
    fitted.fitMillimetres = 150;
    ShapeOptions both = fitted;
    both.exaggeration = 2;
    const struct Case {
        const char* name;
        ShapeOptions options;
        std::vector<float> expected;
    } cases[] = {
        {"ExaggeratedAboutTheLowestPoint", exaggerated, {-2, 10, -5, 2, 14, 5, 0, 30, 0}},
        {"FittedOnTheLongerSide", fitted, {-30, 150, -75, 30, 180, 75, 0, 300, 0}},
        {"ExaggeratedBeforeTheFit", both, {-30, 150, -75, 30, 210, 75, 0, 450, 0}},
    };
    for (const Case& c : cases) {
        std::vector<float> shaped = points;
        std::string reason;
        ASSERT_EQ(shapePoints(&shaped, c.options, &reason), 1) << c.name << ": " << reason;
        EXPECT_EQ(shaped, c.expected) << c.name;
    }
    std::vector<float> needle = {1, 0, 1, 1, 5, 1};
    std::string reason;
    EXPECT_EQ(shapePoints(&needle, fitted, &reason), 0);
    EXPECT_NE(reason.find("no width"), std::string::npos) << reason;
    std::vector<float> huge = points;
    ShapeOptions tooMuch = shapeOptionsNone();
    tooMuch.exaggeration = 1e38;
    EXPECT_EQ(shapePoints(&huge, tooMuch, &reason), 0);
    EXPECT_NE(reason.find("--exaggerate"), std::string::npos) << "names the option that went too far: " << reason;
}

TEST(CliSolid, FileMeshIsShapedOnlyWhenAsked) {
    Surface s = gridSurface(5, 3, [](float x, float z) { return 100.0f + x * z; });
    const MeshView received{s.points.data(), s.points.size() / 3, s.triangles.data(), s.triangles.size() / 3, "grid"};
    ShapeOptions plain = shapeOptionsNone();
    ShapeOptions upY = plain;
    upY.hasUp = 1;
    upY.up = MESH_UP_Y;
    const struct Case {
        const char* name;
        MeshFileFormat format;
        ShapeOptions options;
        MeshUp up;
    } cases[] = {
        {"StlIsZUp", MESH_FILE_STL, plain, MESH_UP_Z},
        {"ObjIsYUp", MESH_FILE_OBJ, plain, MESH_UP_Y},
        {"PlyIsYUp", MESH_FILE_PLY, plain, MESH_UP_Y},
        {"StlAskedYUp", MESH_FILE_STL, upY, MESH_UP_Y},
    };
    for (const Case& c : cases) {
        SolidMesh storage;
        MeshView written;
        std::string reason;
        ASSERT_EQ(shapeMeshForFile(received, c.format, c.options, &storage, &written, &reason), 1) << c.name;
        EXPECT_EQ(written.up, c.up) << c.name;
        EXPECT_EQ(written.points, received.points) << c.name << ": the received points, unchanged";
        EXPECT_EQ(written.triangles, received.triangles) << c.name;
        EXPECT_EQ(written.name, "grid") << c.name;
    }
    // Fitted to 40 (x spans 4, z 2: scale 10), then a base 3 below the
    // lowest point of 1000.
    ShapeOptions solid = shapeOptionsNone();
    solid.hasFit = 1;
    solid.fitMillimetres = 40;
    solid.hasSolid = 1;
    solid.solidDepth = 3;
    SolidMesh storage;
    MeshView written;
    std::string reason;
    ASSERT_EQ(shapeMeshForFile(received, MESH_FILE_STL, solid, &storage, &written, &reason), 1) << reason;
    EXPECT_EQ(written.up, MESH_UP_Z);
    std::vector<float> points(written.points, written.points + 3 * written.pointCount);
    std::vector<uint32_t> triangles(written.triangles, written.triangles + 3 * written.triangleCount);
    SolidCheck check = checkSolid(points, triangles);
    EXPECT_EQ(check.unpairedEdges, 0u);
    EXPECT_EQ(check.euler(), 2);
    float low = points[1], high = points[1];
    for (size_t i = 1; i < points.size(); i += 3) low = std::min(low, points[i]), high = std::max(high, points[i]);
    EXPECT_EQ(low, 997.0f);
    EXPECT_EQ(high, 1080.0f);
    std::vector<float> scaled = s.points;
    for (float& v : scaled) v *= 10;
    EXPECT_NEAR(check.volume, prismVolume(scaled, s.triangles, 1, 997.0), 1e-6 * check.volume);
    EXPECT_EQ(storage.points.data(), written.points) << "the shaped mesh lives in the caller's storage";
}
