// The adaptive mesher: the start mesh and its sides, budgets and maps that
// allow no insertion, single peaks, ties, the three kinds of insertion and
// the circumcircle flip, memory failures, and whole runs on generated
// terrains checked against independent brute-force invariants (sides and the
// sides across them, winding, coverage, local Delaunay with exact integers,
// error records and tree, the error bound over every node on or inside a
// triangle, on generated maps and a real tile).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_maps.h"
#include "tests/open_holes.h"
#include "elevation/grid.h"
#include "base/memory.h"
#include "mesh/adaptive.h"
#include "mesh/adaptive_error.h"
#include "mesh/build_terrain_mesh.h"
#include "mesh/mesh.h"
#include "test_support.h"
#include "tools/built_grid.h"
#include "tools/mesh_checks.h"
#include "tools/terrain_generator.h"

namespace {

std::vector<float> zeros(uint32_t width, uint32_t height) { return std::vector<float>(size_t(width) * height, 0.0f); }

std::vector<float> withPeaks(uint32_t width, uint32_t height, std::vector<std::pair<uint32_t, uint32_t>> peaks) {
    std::vector<float> samples = zeros(width, height);
    for (auto [column, row] : peaks) samples[size_t(row) * width + column] = 1.0f;
    return samples;
}

// Generated terrain normalised to 0..1; levels > 0 quantises it like an 8-bit
// grey map (terraces of equal samples).
std::vector<float> terrain(uint32_t width, uint32_t height, uint32_t seed, int levels = 0) {
    TerrainRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.seed = seed;
    recipe.featureCells = 24.0f;
    std::vector<float> samples = generateTerrain(recipe);
    auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    float min = *low, range = *high - *low;
    for (float& s : samples) {
        s = (s - min) / range;
        if (levels > 0) s = std::floor(s * (levels - 1) + 0.5f) / (levels - 1);
    }
    return samples;
}

// A run on a grid, driven step by step through the mesher's own operations.
struct MesherRun {
    BuiltGrid grid;
    AdaptiveRun run;
    int begun;
    MesherRun(uint32_t width, uint32_t height, const std::vector<float>& samples, uint32_t limit)
        : grid(width, height, samples) {
        grid.grid.mesh = allocArray<TerrainMesh>(1);
        begun = initAdaptiveRun(&run, &grid.grid, limit);
        run.mesh->triangleCount = run.counts.triangles;
        run.mesh->vertexCount = run.counts.vertices;
    }
    ~MesherRun() { releaseAdaptiveRun(&run); }
    TerrainMesh* mesh() { return run.mesh; }
};

int64_t orient(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c) {
    return int64_t(b.column - a.column) * (c.row - a.row) - int64_t(b.row - a.row) * (c.column - a.column);
}

int64_t orientNode(const MeshVertex& a, const MeshVertex& b, int64_t column, int64_t row) {
    return int64_t(b.column - a.column) * (row - a.row) - int64_t(b.row - a.row) * (column - a.column);
}

const MeshVertex& corner(const TerrainMesh* mesh, uint32_t t, int k) {
    return mesh->vertices[mesh->triangles[t].corner[k]];
}

bool hasCorner(const TerrainMesh* mesh, uint32_t t, uint32_t v) {
    const uint32_t* c = mesh->triangles[t].corner;
    return c[0] == v || c[1] == v || c[2] == v;
}

std::vector<uint32_t> trianglesWith(const TerrainMesh* mesh, uint32_t v) {
    std::vector<uint32_t> found;
    for (uint32_t t = 0; t < mesh->triangleCount; ++t)
        if (hasCorner(mesh, t, v)) found.push_back(t);
    return found;
}

// Strictly inside the circle through a triangle's corners, in exact integers
// (the test maps are small enough for 64 bits).
bool strictlyInsideCircumcircle(const TerrainMesh* mesh, uint32_t t, const MeshVertex& d) {
    int64_t m[3][3];
    for (int k = 0; k < 3; ++k) {
        const MeshVertex& p = corner(mesh, t, k);
        int64_t dx = p.column - d.column, dy = p.row - d.row;
        m[k][0] = dx;
        m[k][1] = dy;
        m[k][2] = dx * dx + dy * dy;
    }
    int64_t det = m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) - m[0][1] * (m[1][0] * m[2][2] - m[2][0] * m[1][2]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[2][0] * m[1][1]);
    int64_t o = orient(corner(mesh, t, 0), corner(mesh, t, 1), corner(mesh, t, 2));
    return (det > 0 && o > 0) || (det < 0 && o < 0);
}

// The vertex a side starts at, and the one it ends at.
uint32_t sideStart(const TerrainMesh* mesh, uint32_t side) { return mesh->triangles[side / 3].corner[side % 3]; }
uint32_t sideEnd(const TerrainMesh* mesh, uint32_t side) { return mesh->triangles[side / 3].corner[(side + 1) % 3]; }
uint32_t acrossOf(const TerrainMesh* mesh, uint32_t side) { return mesh->sides[side] & MESH_SIDE_ACROSS; }
bool startsAtFirstEnd(const TerrainMesh* mesh, uint32_t side) {
    return (mesh->sides[side] & MESH_SIDE_FROM_FIRST_END) != 0;
}

// The promises of every mesh (tools/mesh_checks.h: indices, winding, tiling,
// sides that name each other), and the number of edges a triangulated
// rectangle has.
void expectConsistentMesh(const TerrainMesh* mesh, const std::string& context) {
    SCOPED_TRACE(context);
    ASSERT_STREQ(meshBreaksPromise(mesh), nullptr);
    uint64_t edges = 0;
    for (uint32_t side = 0; side < 3 * mesh->triangleCount; ++side) {
        const uint32_t across = acrossOf(mesh, side);
        if (across == MESH_BORDER_SIDE || side < across) ++edges;
    }
    EXPECT_EQ(edges, uint64_t(mesh->vertexCount) + mesh->triangleCount - 1);
}

void expectLocallyDelaunay(const TerrainMesh* mesh, const std::string& context) {
    SCOPED_TRACE(context);
    for (uint32_t side = 0; side < 3 * mesh->triangleCount; ++side) {
        const uint32_t across = acrossOf(mesh, side);
        if (across == MESH_BORDER_SIDE) continue;
        // The corner of the triangle across that is off the shared edge.
        uint32_t far = mesh->triangles[across / 3].corner[(across + 2) % 3];
        EXPECT_FALSE(strictlyInsideCircumcircle(mesh, side / 3, mesh->vertices[far]))
            << "side " << side << ": vertex " << far << " inside the circle of triangle " << side / 3;
    }
}

// Every node on or inside a triangle, its edges and corners included, lies
// within the bound of the plane through the triangle's corners (barycentric
// weights from exact integer areas, independent of the mesher's scan). The
// mesher ignores distances up to 1e-5.
void expectEveryNodeWithinBound(const TerrainMesh* mesh, const ElevationGrid* grid, double bound,
                               const std::string& context) {
    SCOPED_TRACE(context);
    double allowed = std::max(bound, ADAPTIVE_MIN_ERROR) + 1e-9, worst = 0.0;
    int over = 0;
    std::string where;
    for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
        const MeshVertex &a = corner(mesh, t, 0), &b = corner(mesh, t, 1), &c = corner(mesh, t, 2);
        int64_t area = orient(a, b, c);
        int32_t c0 = std::min({a.column, b.column, c.column}), c1 = std::max({a.column, b.column, c.column});
        int32_t r0 = std::min({a.row, b.row, c.row}), r1 = std::max({a.row, b.row, c.row});
        for (int32_t x = c0; x <= c1; ++x) {
            for (int32_t y = r0; y <= r1; ++y) {
                int64_t wa = orientNode(b, c, x, y), wb = orientNode(c, a, x, y), wc = orientNode(a, b, x, y);
                if (wa > 0 || wb > 0 || wc > 0) continue;  // triangles wind negatively
                double plane = (double(wa) * a.elevation + double(wb) * b.elevation + double(wc) * c.elevation) / double(area);
                double error = std::fabs(double(sampleAt(grid, x, y)) - plane);
                if (error > allowed) ++over;
                if (error > worst) {
                    worst = error;
                    std::ostringstream text;
                    text << "node (" << x << ", " << y << ") " << (wa && wb && wc ? "inside" : "on an edge of")
                         << " triangle " << t;
                    where = text.str();
                }
            }
        }
    }
    EXPECT_LE(worst, allowed) << where << "; " << over << " (node, triangle) pairs over the bound";
}

// Every record describes its triangle as it is now, and exactly the records
// with error are in the tree (the one popped when the bound stopped the run
// excepted), every live entry with its record's key. A record put back into
// a stored bucket that still holds its stale entry has both read as live.
void expectRecordsCurrent(AdaptiveRun* run, AdaptiveStop stop, const std::string& context) {
    SCOPED_TRACE(context);
    // Live entries: those whose tag is still their record's.
    std::map<uint32_t, int> inTree;
    visitBucketEntries(&run->tree, [&](const BucketEntry& entry, int32_t) {
        uint32_t index = uint32_t(entry.tag & 0xFFFFFFFFu);
        if (bucketEntryIsLive(&run->tree, entry)) {
            ++inTree[index];
            EXPECT_EQ(entry.key, run->records[index].error) << "triangle " << index;
        }
    });
    int missing = 0;
    for (uint32_t t = 0; t < run->counts.triangles; ++t) {
        const TriangleError& record = run->records[t];
        TriangleError fresh = record;
        computeTriangleError(run, t, &fresh);
        EXPECT_EQ(fresh.error, record.error) << "triangle " << t;
        if (record.error > 0.0) {
            EXPECT_EQ(fresh.node, record.node) << "triangle " << t;
        }
        int times = inTree.count(t) ? inTree[t] : 0;
        EXPECT_EQ(times > 0, bucketTreeHolds(&run->tree, t)) << "triangle " << t;
        if (record.error == 0.0) {
            EXPECT_EQ(times, 0) << "triangle " << t;
        } else if (times == 0) {
            ++missing;
        }
    }
    EXPECT_EQ(missing, stop == ADAPTIVE_STOP_BOUND ? 1 : 0);
}

// The triangle holding a node, and the side it lies on (-1 when strictly
// inside), by brute force.
std::pair<uint32_t, int32_t> locate(const TerrainMesh* mesh, int32_t column, int32_t row) {
    for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
        const MeshVertex &a = corner(mesh, t, 0), &b = corner(mesh, t, 1), &c = corner(mesh, t, 2);
        int64_t w[3] = {orientNode(b, c, column, row), orientNode(c, a, column, row), orientNode(a, b, column, row)};
        if (w[0] > 0 || w[1] > 0 || w[2] > 0) continue;
        if (w[0] < 0 && w[1] < 0 && w[2] < 0) return {t, -1};
        for (uint32_t k = 0; k < 3; ++k) {
            if (orientNode(corner(mesh, t, k), corner(mesh, t, (k + 1) % 3), column, row) == 0)
                return {t, int32_t(3 * t + k)};
        }
    }
    return {UINT32_MAX, -1};
}

// Inserts the node as the mesher would after popping the record of the
// triangle that holds it.
void insertNode(MesherRun& r, int32_t column, int32_t row) {
    auto [t, edge] = locate(r.mesh(), column, row);
    ASSERT_NE(t, UINT32_MAX) << "(" << column << ", " << row << ") is in no triangle";
    TriangleError& record = r.run.records[t];
    removeFromBucketTree(&r.run.tree, t);
    record.node = uint32_t(row) * r.run.samples.width + uint32_t(column);
    EXPECT_EQ(sideUnderNode(&r.run, t, record.node), edge) << "(" << column << ", " << row << ")";
    if (edge < 0)
        insertVertexInTriangle(&r.run, t);
    else
        insertVertexOnEdge(&r.run, t, uint32_t(edge));
    r.mesh()->triangleCount = r.run.counts.triangles;
    r.mesh()->vertexCount = r.run.counts.vertices;
}

// A triangle's error read node by node in the plainest way: corners by
// column, the plane, each column's rows from the exact fractions of its
// boundary lines (ceiling of the upper, floor of the lower, raised to 0), the
// height advanced row by row, strictly greater wins; and the side the node
// lies on, from its distances to the sides. The mesher's own scan must give
// exactly the same error and node, and its sideUnderNode the same side.
struct PlainError {
    double error;
    uint32_t node;
    int32_t edge;
};

PlainError nodeByNodeError(const TerrainMesh* mesh, const ElevationGrid* grid, uint32_t t) {
    const MeshVertex* v[3] = {&corner(mesh, t, 0), &corner(mesh, t, 1), &corner(mesh, t, 2)};
    std::stable_sort(v, v + 3, [](const MeshVertex* a, const MeshVertex* b) { return a->column < b->column; });
    const MeshVertex &l = *v[0], &m = *v[1], &r = *v[2];
    bool below = m.row > l.row + double(m.column - l.column) / double(r.column - l.column) * double(r.row - l.row);
    double d1e = double(m.elevation - l.elevation), d2e = double(r.elevation - l.elevation);
    double d1c = m.column - l.column, d1r = m.row - l.row, d2c = r.column - l.column, d2r = r.row - l.row;
    double nx = d1r * d2e - d2r * d1e, ny = d2c * d1e - d1c * d2e, nz = d1c * d2r - d1r * d2c;
    double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    double a = 0, b = 0, c = 1;
    if (length > 0) {
        a = nx / length;
        b = ny / length;
        c = nz / length;
    }
    double k = -(b * l.row + a * l.column + c * double(l.elevation));
    PlainError record{};
    // The row of line p-q at column x as numerator / denominator, denominator > 0.
    auto fraction = [](const MeshVertex& p, const MeshVertex& q, int64_t x) {
        int64_t numerator = int64_t(p.row) * (q.column - p.column) + (x - p.column) * int64_t(q.row - p.row);
        int64_t denominator = q.column - p.column;
        return denominator < 0 ? std::pair{-numerator, -denominator} : std::pair{numerator, denominator};
    };
    auto floorOf = [](std::pair<int64_t, int64_t> f) {
        int64_t q = f.first / f.second;
        return q * f.second > f.first ? q - 1 : q;
    };
    auto ceilingOf = [&](std::pair<int64_t, int64_t> f) { return -floorOf({-f.first, f.second}); };
    auto part = [&](int64_t first, int64_t last, const MeshVertex& u1, const MeshVertex& u2, const MeshVertex& l1,
                    const MeshVertex& l2) {
        for (int64_t x = first; x <= last; ++x) {
            int64_t top = ceilingOf(fraction(u1, u2, x)), bottom = std::max<int64_t>(floorOf(fraction(l1, l2, x)), 0);
            if (top < 0 || top > bottom) continue;
            double h = -(a * double(x) + k + b * double(top)) / c;
            for (int64_t y = top; y <= bottom; ++y, h += -b / c) {
                double e = std::fabs(double(sampleAt(grid, uint32_t(x), uint32_t(y))) - h);
                if (e > 1e-5 && e > record.error) {
                    record.error = e;
                    record.node = uint32_t(y) * grid->width + uint32_t(x);
                }
            }
        }
    };
    if (l.column != m.column) {
        if (below)
            part(l.column + 1, m.column, l, r, l, m);
        else
            part(l.column + 1, m.column, l, m, l, r);
    }
    if (m.column != r.column) {
        int64_t first = l.column == m.column ? m.column : m.column + 1;
        if (below)
            part(first, r.column - 1, l, r, m, r);
        else
            part(first, r.column - 1, m, r, l, r);
    }
    record.edge = -1;
    if (record.error > 0) {
        const int64_t column = record.node % grid->width, row = record.node / grid->width;
        double distance[3];
        for (int s = 0; s < 3; ++s) {
            const MeshVertex &p = corner(mesh, t, s), &q = corner(mesh, t, (s + 1) % 3);
            int64_t cross = int64_t(p.row - row) * (q.column - p.column) - int64_t(p.column - column) * (q.row - p.row);
            distance[s] = double(cross < 0 ? -cross : cross) /
                          std::sqrt(double(int64_t(q.row - p.row) * (q.row - p.row) + int64_t(q.column - p.column) * (q.column - p.column)));
        }
        for (int s = 0; s < 3; ++s)
            if (distance[s] <= distance[(s + 1) % 3] && distance[s] <= distance[(s + 2) % 3] && distance[s] < 1e-7)
                record.edge = int32_t(3 * t + s);
    }
    return record;
}

int runMesher(BuiltGrid& g, uint32_t budget, float maxError) {
    return buildTerrainMesh(&g.grid, budget, MESH_ADAPTIVE, maxError);
}

TEST(AdaptiveMesh, StartMeshAndItsSides) {
    BuiltGrid g(7, 5, zeros(7, 5));
    ASSERT_EQ(runMesher(g, 2, 0.0f), 1);
    const TerrainMesh* mesh = g.grid.mesh;
    ASSERT_EQ(mesh->vertexCount, 4u);
    ASSERT_EQ(mesh->triangleCount, 2u);
    const int32_t vertices[4][2] = {{6, 0}, {6, 4}, {0, 0}, {0, 4}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(mesh->vertices[v].column, vertices[v][0]) << v;
        EXPECT_EQ(mesh->vertices[v].row, vertices[v][1]) << v;
    }
    const uint32_t corners[2][3] = {{1, 0, 3}, {0, 2, 3}};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh->triangles[t].corner[k], corners[t][k]) << t << "," << k;
    // The edges, first end first: 3-1, 1-0, 2-3 and 0-2 on the border, and
    // the diagonal 0-3 between side 1 (0 to 3) and side 5 (3 to 0).
    constexpr uint32_t FIRST = MESH_SIDE_FROM_FIRST_END, BORDER = MESH_BORDER_SIDE;
    const uint32_t sides[6] = {FIRST | BORDER, FIRST | 5, FIRST | BORDER, FIRST | BORDER, FIRST | BORDER, 1};
    for (int side = 0; side < 6; ++side) EXPECT_EQ(mesh->sides[side], sides[side]) << "side " << side;
    EXPECT_EQ(mesh->columnCount, 7u);
    EXPECT_EQ(mesh->rowCount, 5u);
    EXPECT_EQ(mesh->columnCoords[0], 0.0f);
    EXPECT_EQ(mesh->columnCoords[6], 1.0f);
    EXPECT_EQ(mesh->rowCoords[4], 1.0f);
    expectConsistentMesh(mesh, "start mesh");
}

// Budgets below 4 allow no insertion (below 2 too, instead of wrapping).
TEST(AdaptiveMesh, BudgetDecidesInsertions) {
    struct Case {
        const char* name;
        uint32_t budget;
        uint32_t triangles;
    } cases[] = {
        {"Zero", 0, 2}, {"One", 1, 2}, {"Two", 2, 2}, {"Three", 3, 2}, {"Four", 4, 4}, {"Five", 5, 4},
    };
    for (const Case& c : cases) {
        BuiltGrid g(9, 9, withPeaks(9, 9, {{6, 5}, {2, 2}}));
        ASSERT_EQ(runMesher(g, c.budget, 0.0f), 1) << c.name;
        EXPECT_EQ(g.grid.mesh->triangleCount, c.triangles) << c.name;
        EXPECT_EQ(g.grid.mesh->vertexCount, c.triangles / 2 + 3) << c.name;
    }
}

TEST(AdaptiveMesh, InsertionLimit) {
    struct Case {
        const char* name;
        uint32_t budget, width, height;
        uint32_t limit;
    } cases[] = {
        {"BelowTwo", 1, 100, 100, 0},
        {"Odd", 1001, 100, 100, 499},
        {"SinglePrecision", 16777221u, 10000, 10000, 8388610},  // 16777219 rounds to 16777220
        {"NodesOfTheMap", 1000000, 10, 10, 96},
        {"SidesFit", UINT32_MAX, 65535, 65535, (MESH_BORDER_SIDE - 6u) / 6u},
    };
    for (const Case& c : cases) EXPECT_EQ(adaptiveInsertionLimit(c.budget, c.width, c.height), c.limit) << c.name;
}

TEST(AdaptiveMesh, MapsOfOneColumnOrRowFail) {
    for (auto [w, h] : {std::pair{1u, 50u}, std::pair{50u, 1u}, std::pair{1u, 1u}}) {
        BuiltGrid g(w, h, zeros(w, h));
        EXPECT_EQ(runMesher(g, 1000, 0.0f), 0) << w << "x" << h;
    }
}

TEST(AdaptiveMesh, NoErrorGivesTheStartTriangles) {
    struct Case {
        const char* name;
        float base, perColumn, perRow, wobble;
    } cases[] = {
        {"FlatZero", 0, 0, 0, 0},
        {"FlatHigh", 0.7f, 0, 0, 0},
        {"TiltedPlane", 0.1f, 0.01f, 0.02f, 0},
        {"WithinTheFloor", 0.3f, 0.005f, 0, 9e-6f},
    };
    for (const Case& c : cases) {
        const uint32_t w = 31, h = 23;
        std::vector<float> samples(w * h);
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t col = 0; col < w; ++col)
                samples[r * w + col] = c.base + c.perColumn * col + c.perRow * r + ((col + r) % 2 ? c.wobble : 0.0f);
        BuiltGrid g(w, h, samples);
        ASSERT_EQ(runMesher(g, 10000, 0.0f), 1) << c.name;
        EXPECT_EQ(g.grid.mesh->triangleCount, 2u) << c.name;
        EXPECT_EQ(g.grid.mesh->vertexCount, 4u) << c.name;
    }
}

TEST(AdaptiveMesh, PeakAtTheBoundIsNotRefined) {
    BuiltGrid g(9, 9, withPeaks(9, 9, {{6, 5}}));
    ASSERT_EQ(runMesher(g, 1000, 1.0f), 1);
    EXPECT_EQ(g.grid.mesh->triangleCount, 2u);
}

// One insertion into the start mesh at a node strictly inside the map and off
// the diagonal flips the diagonal: four triangles, each joining the new
// vertex to one side of the map.
TEST(AdaptiveMesh, FirstInsertionFlipsTheDiagonal) {
    struct Case {
        const char* name;
        uint32_t width, height, column, row;
    } cases[] = {
        {"InTriangleZero", 9, 9, 6, 5},      {"InTriangleOne", 9, 9, 2, 3},
        {"NearACorner", 9, 9, 7, 7},        {"WideMap", 40, 7, 30, 2},
        {"TallMap", 6, 50, 1, 10},          {"NextToTheDiagonal", 101, 101, 51, 50},
    };
    for (const Case& c : cases) {
        BuiltGrid g(c.width, c.height, withPeaks(c.width, c.height, {{c.column, c.row}}));
        ASSERT_EQ(runMesher(g, 5, 0.0f), 1) << c.name;
        const TerrainMesh* mesh = g.grid.mesh;
        ASSERT_EQ(mesh->vertexCount, 5u) << c.name;
        ASSERT_EQ(mesh->triangleCount, 4u) << c.name;
        EXPECT_EQ(uint32_t(mesh->vertices[4].column), c.column) << c.name;
        EXPECT_EQ(uint32_t(mesh->vertices[4].row), c.row) << c.name;
        EXPECT_EQ(mesh->vertices[4].elevation, 1.0f) << c.name;
        for (uint32_t t = 0; t < 4; ++t) {
            ASSERT_TRUE(hasCorner(mesh, t, 4)) << c.name << " triangle " << t;
            std::vector<const MeshVertex*> side;
            for (int k = 0; k < 3; ++k)
                if (mesh->triangles[t].corner[k] != 4) side.push_back(&corner(mesh, t, k));
            EXPECT_TRUE(side[0]->column == side[1]->column || side[0]->row == side[1]->row)
                << c.name << " triangle " << t << " does not stand on a side of the map";
        }
        expectConsistentMesh(mesh, c.name);
    }
}

TEST(AdaptiveMesh, WorstNodeOnAnEdgeSplitsIt) {
    struct Case {
        const char* name;
        uint32_t width, height, column, row;
        uint32_t triangles;
    } cases[] = {
        {"OnTheDiagonal", 9, 9, 4, 4, 4},
        {"OnTheDiagonalOfAWideMap", 13, 4, 4, 2, 4},
        {"OnTheTopBorder", 9, 9, 4, 0, 3},
        {"OnTheLeftBorder", 9, 9, 0, 6, 3},
        {"OnTheBottomBorder", 9, 5, 3, 4, 3},
    };
    for (const Case& c : cases) {
        BuiltGrid g(c.width, c.height, withPeaks(c.width, c.height, {{c.column, c.row}}));
        ASSERT_EQ(runMesher(g, 5, 0.0f), 1) << c.name;
        const TerrainMesh* mesh = g.grid.mesh;
        EXPECT_EQ(mesh->triangleCount, c.triangles) << c.name;
        EXPECT_EQ(uint32_t(mesh->vertices[4].column), c.column) << c.name;
        EXPECT_EQ(uint32_t(mesh->vertices[4].row), c.row) << c.name;
        expectConsistentMesh(mesh, c.name);
    }
}

// Equal errors: between triangles the record inserted last (triangle 1's, the
// upper left half) is refined first; within a triangle the first node in
// column-then-row order wins.
TEST(AdaptiveMesh, TiesAreBrokenInAFixedOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> peaks;
        uint32_t column, row;  // the node inserted first
    } cases[] = {
        {"NewestRecordFirst", {{6, 5}, {2, 3}}, 2, 3},
        {"NewestRecordFirstNearCorners", {{7, 7}, {1, 1}}, 1, 1},
        {"LeftColumnFirst", {{7, 5}, {6, 7}}, 6, 7},
        {"UpperRowFirst", {{6, 7}, {6, 5}}, 6, 5},
    };
    for (const Case& c : cases) {
        BuiltGrid g(9, 9, withPeaks(9, 9, c.peaks));
        ASSERT_EQ(runMesher(g, 5, 0.0f), 1) << c.name;
        EXPECT_EQ(uint32_t(g.grid.mesh->vertices[4].column), c.column) << c.name;
        EXPECT_EQ(uint32_t(g.grid.mesh->vertices[4].row), c.row) << c.name;
    }
}

// After the first insertion at the centre of a 101 x 101 map the mesh is a
// fan of four triangles around (50, 50). Further insertions by hand:
TEST(AdaptiveMesh, InsertionsAndFlips) {
    struct Case {
        const char* name;
        int32_t column, row;
        uint32_t addedTriangles;
        uint32_t trianglesAroundNew;
        int32_t flipCorner;   // vertex the new one must be joined to, or -1
        int32_t notJoinedTo;  // a vertex it must not be joined to, or -1
    } cases[] = {
        // Inside the top triangle, outside its neighbours' circles: nothing flips.
        {"InsideNoFlip", 50, 2, 2, 3, -1, 3},
        // Exactly on the circle of the left triangle ((0,0), (0,100), (50,50)):
        // centre (0, 50), radius 50, and 30^2 + 40^2 = 50^2.
        {"OnTheLeftCircle", 30, 10, 2, 4, 3, -1},
        {"OnTheRightCircle", 70, 10, 2, 4, 1, -1},
        {"OnASharedEdge", 25, 25, 2, 4, -1, -1},
        {"OnABorderEdge", 50, 0, 1, 2, -1, -1},
    };
    for (const Case& c : cases) {
        MesherRun r(101, 101, zeros(101, 101), 8);
        ASSERT_EQ(r.begun, 1);
        insertNode(r, 50, 50);
        ASSERT_EQ(r.run.counts.triangles, 4u);
        auto [t, split] = locate(r.mesh(), c.column, c.row);
        const uint32_t triangles = r.run.counts.triangles;
        // The split edge's ends, first end first, and whether it is on the border.
        uint32_t first = 0, second = 0;
        bool border = false;
        if (split >= 0) {
            const uint32_t side = uint32_t(split);
            const bool fromFirst = startsAtFirstEnd(r.mesh(), side);
            first = fromFirst ? sideStart(r.mesh(), side) : sideEnd(r.mesh(), side);
            second = fromFirst ? sideEnd(r.mesh(), side) : sideStart(r.mesh(), side);
            border = acrossOf(r.mesh(), side) == MESH_BORDER_SIDE;
        }
        insertNode(r, c.column, c.row);
        const TerrainMesh* mesh = r.mesh();
        EXPECT_EQ(r.run.counts.vertices, 6u) << c.name;
        EXPECT_EQ(r.run.counts.triangles, triangles + c.addedTriangles) << c.name;
        EXPECT_EQ(trianglesWith(mesh, 5).size(), c.trianglesAroundNew) << c.name;
        expectConsistentMesh(mesh, c.name);
        expectLocallyDelaunay(mesh, c.name);
        expectRecordsCurrent(&r.run, ADAPTIVE_STOP_LIMIT, c.name);
        auto joined = [&](uint32_t other) {
            for (uint32_t tt : trianglesWith(mesh, 5))
                if (hasCorner(mesh, tt, other)) return true;
            return false;
        };
        if (c.flipCorner >= 0) {
            EXPECT_TRUE(joined(uint32_t(c.flipCorner))) << c.name << ": no flip";
            // A flipped edge's first end is the far corner it turned to.
            for (uint32_t side = 0; side < 3 * mesh->triangleCount; ++side) {
                const uint32_t from = sideStart(mesh, side), to = sideEnd(mesh, side);
                if ((from == 5 && to == uint32_t(c.flipCorner)) || (to == 5 && from == uint32_t(c.flipCorner))) {
                    EXPECT_EQ(startsAtFirstEnd(mesh, side), from == uint32_t(c.flipCorner)) << c.name << " side " << side;
                }
            }
        }
        if (c.notJoinedTo >= 0) {
            EXPECT_FALSE(joined(uint32_t(c.notJoinedTo))) << c.name << ": flipped";
        }
        if (split >= 0) {
            // The split edge's first end stays the first end of its part up to
            // the new vertex, which the triangle that had the edge keeps; the
            // new vertex is the first end of the other part. Both parts stay
            // on the border if the edge was.
            uint32_t ownPart = 3 * t + 3;
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t side = 3 * t + k;
                if ((sideStart(mesh, side) == first && sideEnd(mesh, side) == 5) ||
                    (sideStart(mesh, side) == 5 && sideEnd(mesh, side) == first))
                    ownPart = side;
            }
            ASSERT_LT(ownPart, 3 * t + 3) << c.name << ": triangle " << t << " lost the first part";
            EXPECT_EQ(startsAtFirstEnd(mesh, ownPart), sideStart(mesh, ownPart) == first) << c.name;
            EXPECT_EQ(acrossOf(mesh, ownPart) == MESH_BORDER_SIDE, border) << c.name;
            int otherParts = 0;
            for (uint32_t side = 0; side < 3 * mesh->triangleCount; ++side) {
                if (!((sideStart(mesh, side) == 5 && sideEnd(mesh, side) == second) ||
                      (sideStart(mesh, side) == second && sideEnd(mesh, side) == 5)))
                    continue;
                ++otherParts;
                EXPECT_GE(side / 3, triangles) << c.name << ": the far part is not a new triangle's";
                EXPECT_EQ(startsAtFirstEnd(mesh, side), sideStart(mesh, side) == 5) << c.name;
                EXPECT_EQ(acrossOf(mesh, side) == MESH_BORDER_SIDE, border) << c.name;
            }
            EXPECT_EQ(otherParts, border ? 1 : 2) << c.name;
        }
    }
}

// Whole runs: the limit, the bound or the end of error stops them; the mesh,
// the records and the tree must be right whichever it was.
TEST(AdaptiveMesh, RunsOnGeneratedTerrain) {
    struct Case {
        const char* name;
        uint32_t width, height, seed;
        int levels;
        uint32_t budget;
        float maxError;
    } cases[] = {
        {"SmallToTheEnd", 17, 17, 1, 0, 1000, 0.0f},
        {"WideBound", 64, 33, 2, 0, 100000, 0.02f},
        {"TallLimit", 37, 90, 3, 0, 600, 0.0f},
        {"SquareBound", 129, 129, 4, 0, 1000000, 0.005f},
        {"SquareLimit", 129, 129, 5, 0, 4000, 0.0f},
        {"TerracedBound", 120, 97, 6, 256, 1000000, 0.01f},
        {"TerracedToTheEnd", 50, 61, 7, 16, 1000000, 0.0f},
    };
    for (const Case& c : cases) {
        std::vector<float> samples = terrain(c.width, c.height, c.seed, c.levels);
        uint32_t limit = adaptiveInsertionLimit(c.budget, c.width, c.height);
        MesherRun r(c.width, c.height, samples, limit);
        ASSERT_EQ(r.begun, 1) << c.name;
        AdaptiveStop stop = runAdaptiveInsertions(&r.run, c.maxError);
        ASSERT_NE(stop, ADAPTIVE_STOP_FAILED) << c.name;
        TerrainMesh* mesh = r.mesh();
        mesh->triangleCount = r.run.counts.triangles;
        mesh->vertexCount = r.run.counts.vertices;
        EXPECT_LE(mesh->triangleCount, 2 * limit + 2) << c.name;
        EXPECT_LE(mesh->vertexCount, limit + 4) << c.name;
        EXPECT_GT(mesh->triangleCount, 2u) << c.name;
        expectConsistentMesh(mesh, c.name);
        expectLocallyDelaunay(mesh, c.name);
        expectRecordsCurrent(&r.run, stop, c.name);
        if (stop != ADAPTIVE_STOP_LIMIT) expectEveryNodeWithinBound(mesh, &r.grid.grid, c.maxError, c.name);

        // The public road gives the same mesh.
        BuiltGrid g(c.width, c.height, samples);
        ASSERT_EQ(runMesher(g, c.budget, c.maxError), 1) << c.name;
        ASSERT_EQ(g.grid.mesh->triangleCount, mesh->triangleCount) << c.name;
        EXPECT_EQ(0, std::memcmp(g.grid.mesh->triangles, mesh->triangles, mesh->triangleCount * sizeof(MeshTriangle)))
            << c.name;
    }
}

// The bound holds at every node, edges included, whenever a run ends on the
// bound or on the end of error rather than on the insertion limit. Rows
// accumulated in doubles used to step past nodes on edges whose slope is not
// a power-of-two fraction, so that neither triangle of the edge measured
// them: on the 39 x 8 map, once the two peaks are vertices, the node (29, 1)
// lies midway on the edge from (20, 2) to (38, 0), of slope -1/9, and was
// left 0.45 from the mesh. The generated map failed the same way at 1 %.
TEST(AdaptiveMesh, EveryNodeWithinTheBound) {
    std::vector<float> twoPeaks = zeros(39, 8);
    twoPeaks[4 * 39 + 36] = 1.0f;
    twoPeaks[2 * 39 + 20] = 0.9f;
    const std::vector<float> fractal = makeFractalMap(301, 225, 0, 5);
    const std::vector<float> terraced = terrain(160, 120, 21, 64);
    struct Case {
        const char* name;
        uint32_t width, height;
        const std::vector<float>* samples;
        uint32_t budget;  // 0: the full grid's triangles
        float maxError;
    } cases[] = {
        {"NodeOnAnEdgeOfSlopeOneNinth", 39, 8, &twoPeaks, 0, 0.05f},
        {"NodeOnAnEdgeToTheEnd", 39, 8, &twoPeaks, 0, 0.0f},
        {"GeneratedOnePercent", 301, 225, &fractal, 0, 0.01f},
        {"GeneratedTenthOfAPercent", 301, 225, &fractal, 0, 0.001f},
        {"GeneratedHundredthOfAPercent", 301, 225, &fractal, UINT32_MAX, 0.0001f},
        {"TerracedTenthOfAPercent", 160, 120, &terraced, 0, 0.001f},
    };
    for (const Case& c : cases) {
        uint32_t budget = c.budget ? c.budget : (2 * c.width - 2) * (c.height - 1);
        MesherRun r(c.width, c.height, *c.samples, adaptiveInsertionLimit(budget, c.width, c.height));
        ASSERT_EQ(r.begun, 1) << c.name;
        AdaptiveStop stop = runAdaptiveInsertions(&r.run, c.maxError);
        ASSERT_NE(stop, ADAPTIVE_STOP_FAILED) << c.name;
        ASSERT_NE(stop, ADAPTIVE_STOP_LIMIT) << c.name << ": the limit, not the bound, ended the run";
        r.mesh()->triangleCount = r.run.counts.triangles;
        r.mesh()->vertexCount = r.run.counts.vertices;
        expectEveryNodeWithinBound(r.mesh(), &r.grid.grid, c.maxError, c.name);
    }
}

// A real tile (the shared SRTM tile, read and conditioned as an import does)
// at the three bounds users ask for, through the public road.
TEST(AdaptiveMesh, EveryNodeOfARealTileWithinTheBound) {
    REQUIRE_FIXTURES();
    for (float bound : {0.01f, 0.001f, 0.0001f}) {
        std::string context = "N22W160 at " + std::to_string(bound);
        ElevationGrid grid;
        ASSERT_EQ(loadMapFile(fixturesDir() + "/hgt/N22W160.hgt", &grid), 1) << context;
        uint32_t budget = uint32_t(fullGridTriangleCount(&grid));
        ASSERT_EQ(buildTerrainMesh(&grid, budget, MESH_ADAPTIVE, bound), 1) << context;
        ASSERT_LT(grid.mesh->vertexCount - 4, adaptiveInsertionLimit(budget, grid.width, grid.height))
            << context << ": the limit, not the bound, ended the run";
        expectEveryNodeWithinBound(grid.mesh, &grid, bound, context);
        releaseElevationGrid(&grid);
    }
}

// Holes left open: the mesher refines around them, drops every triangle
// whose closed area holds a missing node and the points no triangle keeps,
// and every node the kept triangles cover is within the bound. The valid
// nodes left uncovered are counted against the full grid mesh's (which
// drops exactly the cells touching a missing node), on the small map whose
// holes touch the border and each other and on the real tile.
TEST(AdaptiveMesh, OpenHolesKeepNoTriangleOverAMissingSample) {
    struct Case {
        const char* name;
        bool realTile;
        float bound;
        uint32_t budget;  // 0: the full grid's count; else the run ends at it, kept triangles counted
    } cases[] = {
        {"SmallCoarse", false, 0.01f, 0}, {"SmallFine", false, 0.001f, 0}, {"SmallExact", false, 0.0f, 0},
        {"SmallBudget", false, 0.0f, 900}, {"TileCoarse", true, 0.01f, 0}, {"TileFine", true, 0.001f, 0},
        {"TileBudget", true, 0.0f, 20000},
    };
    for (const Case& c : cases) {
        if (c.realTile && fixturesDir().empty()) continue;
        ElevationGrid open, grid;
        std::vector<uint8_t> missing;
        if (c.realTile) {
            const std::string path = fixturesDir() + "/hgt/N22W160.hgt";
            for (ElevationGrid* g : {&open, &grid}) {
                initElevationGrid(g);
                ASSERT_TRUE(readElevationHeader(path.c_str(), g) && readElevationSamples(path.c_str(), g)) << c.name;
                normalizeSamples(g);
            }
        } else {
            for (ElevationGrid* g : {&open, &grid}) ASSERT_EQ(fillGrid(g, 41, 33, mapWithHoles(41, 33)), 1);
            open.raster->hasNodata = grid.raster->hasNodata = 1;
        }
        for (uint32_t i = 0; i < open.sampleCount; ++i) missing.push_back(open.raster->samples[i] == NODATA_SENTINEL);
        fillHoles(&open, FILL_OPEN, 0.0);
        fillHoles(&grid, FILL_OPEN, 0.0);
        const uint32_t full = uint32_t(fullGridTriangleCount(&open));
        const uint32_t budget = c.budget ? c.budget : full;
        ASSERT_EQ(buildTerrainMesh(&open, budget, MESH_ADAPTIVE, c.bound), 1) << c.name;
        EXPECT_LE(open.mesh->triangleCount, budget) << c.name;
        ASSERT_EQ(buildTerrainMesh(&grid, full, MESH_GRID_POINT, c.bound), 1) << c.name;
        EXPECT_STREQ(meshBreaksPromise(open.mesh, true), nullptr) << c.name;
        const OpenMeshFaults faults = openMeshFaults(*open.mesh, open.width, open.height, missing);
        const OpenMeshFaults gridFaults = openMeshFaults(*grid.mesh, grid.width, grid.height, missing);
        EXPECT_EQ(faults.coveredMissing, 0u) << c.name;
        EXPECT_EQ(faults.unusedPoints, 0u) << c.name;
        if (c.budget) {
            EXPECT_GE(open.mesh->triangleCount + 4, budget) << c.name << ": the budget counts the triangles kept";
        } else {
            EXPECT_LE(faults.uncoveredValid, gridFaults.uncoveredValid) << c.name;
            expectEveryNodeWithinBound(open.mesh, &open, c.bound, c.name);
        }
        std::printf("%s: %u triangles kept, %u points; valid nodes uncovered %llu (full grid mesh: %llu)\n", c.name,
                    open.mesh->triangleCount, open.mesh->vertexCount, (unsigned long long)faults.uncoveredValid,
                    (unsigned long long)gridFaults.uncoveredValid);
        releaseElevationGrid(&open);
        releaseElevationGrid(&grid);
    }
}

// The scan reads several columns side by side and merges them; every
// triangle of runs on smooth, terraced and spiky maps must get exactly the
// record a node-by-node reading gives (the same bits of error, the same node,
// the same edge), ties included. Both block walks: the wide one where this
// processor has it, and the SSE2 one.
TEST(AdaptiveMesh, ScanAgreesWithNodeByNodeReading) {
    struct Case {
        const char* name;
        uint32_t width, height, seed;
        int levels;
        uint32_t budget;
    } cases[] = {
        {"Smooth", 90, 70, 11, 0, 3000},
        {"EarlyLargeTriangles", 300, 211, 12, 0, 40},
        {"Terraced", 80, 101, 13, 8, 3000},
        {"TwoLevels", 64, 64, 14, 2, 2000},
    };
    for (const Case& c : cases) {
        std::vector<float> samples = terrain(c.width, c.height, c.seed, c.levels);
        MesherRun r(c.width, c.height, samples, adaptiveInsertionLimit(c.budget, c.width, c.height));
        ASSERT_EQ(r.begun, 1) << c.name;
        runAdaptiveInsertions(&r.run, 0.0f);
        r.mesh()->triangleCount = r.run.counts.triangles;
        const bool chosen = r.run.scan.wide;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        __builtin_cpu_init();
        EXPECT_EQ(chosen, __builtin_cpu_supports("avx2") != 0) << "the wide block walk is chosen where it runs";
#endif
        for (bool wide : {chosen, false}) {
            r.run.scan.wide = wide;
            int mismatches = 0;
            for (uint32_t t = 0; t < r.run.counts.triangles && mismatches < 5; ++t) {
                TriangleError mine{};
                computeTriangleError(&r.run, t, &mine);
                const PlainError plain = nodeByNodeError(r.mesh(), &r.grid.grid, t);
                const int32_t edge = mine.error > 0 ? sideUnderNode(&r.run, t, mine.node) : -1;
                bool same = mine.error == plain.error && edge == plain.edge &&
                            (plain.error == 0 || mine.node == plain.node);
                if (!same) ++mismatches;
                EXPECT_TRUE(same) << c.name << (wide ? " (wide)" : "") << " triangle " << t << ": " << mine.error
                                  << " at node " << mine.node << " edge " << edge << ", node by node "
                                  << plain.error << " at node " << plain.node << " edge " << plain.edge;
            }
        }
    }
}

// Every allocation of a run, made to fail in turn: the result is 0 and the
// release of the grid frees everything (the sanitizer build checks leaks).
// None is optional (the scan reads the grid's own rows), so a run that
// succeeds anyway would have ignored a failure; it must at least give the
// same mesh.
TEST(AdaptiveMesh, AllocationFailures) {
    const uint32_t w = 40, h = 30, budget = 300;
    std::vector<float> samples = terrain(w, h, 9);
    BuiltGrid reference(w, h, samples);
    failAllocationAt(0);
    ASSERT_EQ(runMesher(reference, budget, 0.0f), 1);
    const long allocations = allocationsSince();
    const TerrainMesh* expected = reference.grid.mesh;
    int failures = 0;
    for (long n = 1; n <= allocations; ++n) {
        BuiltGrid g(w, h, samples);
        failAllocationAt(n);
        int result = runMesher(g, budget, 0.0f);
        failAllocationAt(0);
        if (result == 0) {
            ++failures;
            continue;
        }
        ASSERT_EQ(g.grid.mesh->triangleCount, expected->triangleCount) << "allocation " << n;
        EXPECT_EQ(0, std::memcmp(g.grid.mesh->triangles, expected->triangles,
                                 expected->triangleCount * sizeof(MeshTriangle)))
            << "allocation " << n;
    }
    EXPECT_EQ(failures, allocations);
}

}  // namespace
