// The adaptive mesher's changes to its triangulation: a node inserted inside a
// triangle (one becomes three), on an edge shared by two triangles (two become
// four) or on a border edge (one becomes two), followed by Lawson's edge flips
// around the new vertex, which make the triangulation Delaunay again in the
// (column, row) plane.
//
// Every operation keeps the mesh arrays consistent: side k of a triangle joins
// its corners k and k + 1 and names the side across it, which names it back,
// and each edge's first end is kept (mesh.h). Every triangle created or
// changed gets a fresh error record; a record that may be in the tree is
// taken out before its key changes.
//
// The in-circle test uses the circumcentre in doubles exactly as written below:
// grid nodes are very often cocircular, and that arithmetic decides which
// edge flips. The flips run on an explicit stack in the order a recursive
// Lawson flip would make them, so a vertex of high degree cannot exhaust the
// host thread's stack. Neighbours about to be tested, and the samples around
// a new vertex, are requested from memory ahead of use: the work is bound by
// cache misses on arrays indexed in creation order, not by arithmetic. A side
// names its neighbour's side directly, so finding the triangle across an edge
// and the corner beyond it takes no search and no table of edges.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "../elevation/grid.h"
#include "../base/memory.h"
#include "adaptive.h"
#include "adaptive_error.h"

namespace {

int cornerIndex(const TerrainMesh* mesh, uint32_t triangle, uint32_t vertex) {
    const uint32_t* corner = mesh->triangles[triangle].corner;
    for (int k = 0; k < 3; ++k)
        if (corner[k] == vertex) return k;
    // Callers ask only for corners the triangle has.
    assert(!"a vertex that is not the triangle's corner");
    return -1;
}

// The side of a triangle opposite its corner k.
inline uint32_t sideOpposite(uint32_t triangle, int k) { return 3 * triangle + static_cast<uint32_t>((k + 1) % 3); }

// Once the mesh is fine, the triangles an insertion changes lie within a few
// nodes of the new vertex, and their scans would each wait for samples that
// have long left the cache. Asking for them now lets the misses overlap with
// the flips.
void prefetchSamplesAround(const SampleView* samples, uint32_t column, uint32_t row) {
    constexpr int64_t REACH = 3;
    const int64_t x = column, y = row;
    prefetchSampleBox(samples, std::max<int64_t>(x - REACH, 0), std::min<int64_t>(x + REACH, samples->width - 1),
                      std::max<int64_t>(y - REACH, 0), std::min<int64_t>(y + REACH, samples->height - 1));
}

// The new vertex at the node of the triangle's record; answers its number.
uint32_t addVertex(AdaptiveRun* run, uint32_t triangle) {
    const uint32_t node = run->records[triangle].node;
    const uint32_t column = node % run->samples.width, row = node / run->samples.width;
    uint32_t v = run->counts.vertices;
    MeshVertex& vertex = run->mesh->vertices[v];
    vertex.column = static_cast<int32_t>(column);
    vertex.row = static_cast<int32_t>(row);
    vertex.elevation = sampleAt(run->grid, column, row);
    prefetchSamplesAround(&run->samples, column, row);
    return v;
}

// True when v lies inside or on the circumcircle of triangle n. The centre is
// where the perpendicular bisectors of n's sides P0-P1 and P0-P2 meet.
bool insideCircumcircle(const TerrainMesh* mesh, uint32_t n, uint32_t v) {
    const uint32_t* corner = mesh->triangles[n].corner;
    const MeshVertex& p0 = mesh->vertices[corner[0]];
    const MeshVertex& p1 = mesh->vertices[corner[1]];
    const MeshVertex& p2 = mesh->vertices[corner[2]];
    const MeshVertex& q = mesh->vertices[v];
    double d1c = static_cast<double>(p1.column) - p0.column, d1r = static_cast<double>(p1.row) - p0.row;
    double d2c = static_cast<double>(p2.column) - p0.column, d2r = static_cast<double>(p2.row) - p0.row;
    double m1c = p0.column + d1c / 2.0, m1r = p0.row + d1r / 2.0;
    double m2c = p0.column + d2c / 2.0, m2r = p0.row + d2r / 2.0;
    double w1c = 0.0, w1r = 1.0, w2c = 0.0, w2r = 1.0;
    double length1 = std::sqrt(d1c * d1c + d1r * d1r);
    if (length1 != 0.0) {
        w1c = d1r / length1;
        w1r = -d1c / length1;
    }
    double length2 = std::sqrt(d2c * d2c + d2r * d2r);
    if (length2 != 0.0) {
        w2c = d2r / length2;
        w2r = -d2c / length2;
    }
    // p x q = p.col * q.row - p.row * q.col
    double s = ((m1c - m2c) * w2r - (m1r - m2r) * w2c) / (w1c * w2r - w1r * w2c);
    double cc = m1c - s * w1c, cr = m1r - s * w1r;
    double toVertex = (cc - q.column) * (cc - q.column) + (cr - q.row) * (cr - q.row);
    double toCorner = (cc - p0.column) * (cc - p0.column) + (cr - p0.row) * (cr - p0.row);
    return !(toVertex > toCorner);
}

/*
 * Flips side e = X-Y of t = (v, X, Y) and its neighbour n = (J, Y, X) when v
 * is inside or on n's circumcircle; answers n, or -1 when nothing flipped.
 *
 *          v                        v
 *        /   \                    / | \
 *       X --e-- Y       =>       X n e t Y      n = (J, v, X)
 *        \  n  /                  \ | /         t = (v, J, Y)
 *          J                        J
 *
 * Both triangles keep their corner rotation, so their sides follow from where
 * v and J sit: e now joins J and v (J its first end), n takes t's side v-X,
 * t takes n's side J-Y, and the sides across those two turn towards their
 * new owners. The sides now opposite v, X-J of n and J-Y of t, are where the
 * flips continue.
 */
int32_t flipIfNotDelaunay(AdaptiveRun* run, uint32_t t, uint32_t e, uint32_t v, uint32_t* nFar, uint32_t* tFar) {
    TerrainMesh* mesh = run->mesh;
    const uint32_t across = sideAcross(mesh->sides[e]);
    if (across == MESH_BORDER_SIDE) return -1;
    const uint32_t n = across / 3;
    // Should e flip, the flips go on across n's two other sides: ask for
    // those neighbours while the test runs.
    prefetchNeighbour(mesh, 3 * n + (across % 3 + 1) % 3);
    prefetchNeighbour(mesh, 3 * n + (across % 3 + 2) % 3);
    if (!insideCircumcircle(mesh, n, v)) return -1;

    // n's side across e runs Y-X: J is the corner after it.
    const int jk = static_cast<int>(across % 3 + 2) % 3, vk = static_cast<int>(e % 3 + 2) % 3;
    const uint32_t j = mesh->triangles[n].corner[jk];
    const uint32_t tVX = mesh->sides[3 * t + vk], nJY = mesh->sides[3 * n + jk];
    mesh->triangles[n].corner[(jk + 1) % 3] = v;
    mesh->triangles[t].corner[(vk + 1) % 3] = j;
    mesh->sides[3 * n + jk] = (3 * t + vk) | MESH_SIDE_FROM_FIRST_END;
    mesh->sides[3 * t + vk] = 3 * n + jk;
    moveSide(mesh, tVX, 3 * n + (jk + 1) % 3);
    moveSide(mesh, nJY, 3 * t + (vk + 1) % 3);
    // Both triangles are measured again once the flips beyond them are done;
    // their samples can load meanwhile.
    const MeshVertex& pv = mesh->vertices[v];
    const MeshVertex& pj = mesh->vertices[j];
    const MeshVertex& px = mesh->vertices[mesh->triangles[n].corner[(jk + 2) % 3]];
    const MeshVertex& py = mesh->vertices[mesh->triangles[t].corner[(vk + 2) % 3]];
    prefetchSampleBox(&run->samples, std::min({pv.column, pj.column, px.column, py.column}),
                      std::max({pv.column, pj.column, px.column, py.column}),
                      std::min({pv.row, pj.row, px.row, py.row}), std::max({pv.row, pj.row, px.row, py.row}));
    *nFar = 3 * n + (jk + 2) % 3;
    *tFar = 3 * t + (vk + 1) % 3;
    return static_cast<int32_t>(n);
}

bool growFrames(AdaptiveRun* run) {
    uint32_t grown = run->frameCapacity * 2;
    auto* frames =
        static_cast<LegalizeFrame*>(reallocZeroed(run->frames, run->frameCapacity, grown, sizeof(LegalizeFrame)));
    if (!frames) return false;
    run->frames = frames;
    run->frameCapacity = grown;
    return true;
}

inline bool pushFrame(AdaptiveRun* run, uint32_t* depth, uint32_t triangle, uint32_t side) {
    if (*depth == run->frameCapacity && !growFrames(run)) return false;
    run->frames[(*depth)++] = LegalizeFrame{triangle, 0, LEGALIZE_TEST, side};
    return true;
}

uint32_t sideOppositeVertex(const TerrainMesh* mesh, uint32_t triangle, uint32_t vertex) {
    return sideOpposite(triangle, cornerIndex(mesh, triangle, vertex));
}

void legalizeAroundNewVertex(AdaptiveRun* run, uint32_t triangle, uint32_t vertex) {
    legalizeEdge(run, triangle, sideOppositeVertex(run->mesh, triangle, vertex), vertex);
}

void refreshChanged(AdaptiveRun* run, uint32_t triangle) {
    removeFromBucketTree(&run->tree, triangle);
    refreshTriangleError(run, triangle);
}

// The positions in a triangle of its sides a-b, b-o and o-a.
struct SplitSides {
    uint32_t ab, bo, oa;
};

// Splits triangle t, whose side a-b holds the new vertex v, along v-o (o its
// third corner): t keeps a and takes v for b, the new triangle `half` takes
// t's corners with v for a. Both keep t's rotation, so the sides keep their
// positions: `half` takes t's side b-o, and t's v-o and half's o-v make the
// new edge v-o (v its first end). The two sides on a-b are the caller's.
SplitSides splitTriangle(TerrainMesh* mesh, uint32_t t, uint32_t half, uint32_t a, uint32_t b, uint32_t v) {
    const int ka = cornerIndex(mesh, t, a), kb = cornerIndex(mesh, t, b), ko = 3 - ka - kb;
    // Side i joins corners i and i + 1: the side of two neighbouring corners.
    auto joining = [](int i, int j) { return static_cast<uint32_t>((i + 1) % 3 == j ? i : j); };
    const SplitSides at{joining(ka, kb), joining(kb, ko), joining(ko, ka)};
    const uint32_t sideBO = mesh->sides[3 * t + at.bo];
    mesh->triangles[half] = mesh->triangles[t];
    mesh->triangles[half].corner[ka] = v;
    mesh->triangles[t].corner[kb] = v;
    moveSide(mesh, sideBO, 3 * half + at.bo);
    joinSides(mesh, 3 * t + at.bo, 3 * half + at.oa, v);
    return at;
}

}  // namespace

// Lawson's flips from side e of t, which has the new vertex v as a corner.
// The recursion "flip, legalize n's new far side, legalize t's new far side,
// refresh n" runs on the run's frame stack in the same order.
void legalizeEdge(AdaptiveRun* run, uint32_t triangle, uint32_t side, uint32_t vertex) {
    uint32_t depth = 0;
    if (!pushFrame(run, &depth, triangle, side)) {
        run->failed = 1;
        return;
    }
    while (depth > 0) {
        LegalizeFrame* frame = &run->frames[depth - 1];
        uint32_t t = frame->triangle;
        switch (frame->stage) {
            case LEGALIZE_TEST: {
                uint32_t nextSide = 0, ownSide = 0;
                int32_t n = flipIfNotDelaunay(run, t, frame->side, vertex, &nextSide, &ownSide);
                if (n < 0) {
                    --depth;
                    break;
                }
                frame->neighbour = static_cast<uint32_t>(n);
                frame->stage = LEGALIZE_OWN_SIDE;
                frame->side = ownSide;
                // Their triangles were asked for during the test; the far
                // corners they name are what the next tests wait for.
                prefetchFarCorner(run->mesh, nextSide);
                prefetchFarCorner(run->mesh, ownSide);
                prefetchLine(&run->records[n]);
                if (!pushFrame(run, &depth, frame->neighbour, nextSide)) {
                    run->failed = 1;
                    return;
                }
                break;
            }
            case LEGALIZE_OWN_SIDE:
                frame->stage = LEGALIZE_REFRESH;
                if (!pushFrame(run, &depth, t, frame->side)) {
                    run->failed = 1;
                    return;
                }
                break;
            case LEGALIZE_REFRESH:
                refreshChanged(run, frame->neighbour);
                --depth;
                break;
        }
    }
}

/*
 * t = (P, Q, R) with sides (PQ, QR, RP) and the new vertex V inside:
 *
 *            P                      T1 = (P, Q, V)  sides (PQ, QV, VP)
 *          / | \                    T2 = (P, V, R)  sides (PV, VR, RP)
 *     PQ  /  |  \  RP               t  = (V, Q, R)  sides (VQ, QR, RV)
 *        / T1|T2 \
 *       /  / V \  \                 the new edges V-P, V-Q and V-R have V
 *      / /       \ \                as their first end
 *     Q ----------- R
 *           QR  (t)
 */
void insertVertexInTriangle(AdaptiveRun* run, uint32_t t) {
    TerrainMesh* mesh = run->mesh;
    const uint32_t v = addVertex(run, t);
    const uint32_t t1 = run->counts.triangles, t2 = t1 + 1;
    const uint32_t p = mesh->triangles[t].corner[0], q = mesh->triangles[t].corner[1],
                   r = mesh->triangles[t].corner[2];
    const uint32_t sidePQ = mesh->sides[3 * t], sideRP = mesh->sides[3 * t + 2];

    mesh->triangles[t1] = MeshTriangle{{p, q, v}};
    mesh->triangles[t2] = MeshTriangle{{p, v, r}};
    mesh->triangles[t] = MeshTriangle{{v, q, r}};
    moveSide(mesh, sidePQ, 3 * t1);
    moveSide(mesh, sideRP, 3 * t2 + 2);
    joinSides(mesh, 3 * t1 + 2, 3 * t2, v);
    joinSides(mesh, 3 * t1 + 1, 3 * t, v);
    joinSides(mesh, 3 * t + 2, 3 * t2 + 1, v);

    prefetchNeighbour(mesh, 3 * t2 + 2);
    prefetchNeighbour(mesh, 3 * t + 1);
    prefetchNeighbour(mesh, 3 * t1);
    legalizeEdge(run, t2, 3 * t2 + 2, v);
    legalizeEdge(run, t, 3 * t + 1, v);
    legalizeEdge(run, t1, 3 * t1, v);

    refreshTriangleError(run, t1);
    refreshTriangleError(run, t2);
    refreshTriangleError(run, t);
    run->counts.triangles += 2;
    run->counts.vertices += 1;
}

/*
 * The node V lies on the edge a-b of t (and of U across it, unless the edge
 * is on the border), a its first end. t keeps a-V, the new T1 takes V-b;
 * likewise U and T2:
 *
 *          O                            O
 *        /   \                        / | \
 *       a --E-- b          =>        a--V---b        t = (a, V, O),  T1 = (V, b, O)
 *        \ U /                        \ | /          U = (a, V, O2), T2 = (V, b, O2)
 *          O2                           O2
 *
 * a-V keeps a as its first end; V-b, V-O and V-O2 have V.
 */
void insertVertexOnEdge(AdaptiveRun* run, uint32_t t, uint32_t split) {
    TerrainMesh* mesh = run->mesh;
    const uint32_t entry = mesh->sides[split];
    const uint32_t* corner = mesh->triangles[t].corner;
    const uint32_t from = corner[split % 3], to = corner[(split % 3 + 1) % 3];
    const bool fromFirst = (entry & MESH_SIDE_FROM_FIRST_END) != 0;
    const uint32_t a = fromFirst ? from : to, b = fromFirst ? to : from;
    const uint32_t v = addVertex(run, t);
    const uint32_t t1 = run->counts.triangles;
    const uint32_t across = sideAcross(entry);

    if (across == MESH_BORDER_SIDE) {
        const SplitSides at = splitTriangle(mesh, t, t1, a, b, v);
        setSide(mesh, 3 * t + at.ab, MESH_BORDER_SIDE, a);
        setSide(mesh, 3 * t1 + at.ab, MESH_BORDER_SIDE, v);
        prefetchNeighbour(mesh, sideOppositeVertex(mesh, t, v));
        prefetchNeighbour(mesh, sideOppositeVertex(mesh, t1, v));
        legalizeAroundNewVertex(run, t, v);
        legalizeAroundNewVertex(run, t1, v);
        refreshTriangleError(run, t1);
        refreshTriangleError(run, t);
        run->counts.triangles += 1;
        run->counts.vertices += 1;
        return;
    }

    const uint32_t u = across / 3, t2 = t1 + 1;
    const SplitSides atT = splitTriangle(mesh, t, t1, a, b, v);
    const SplitSides atU = splitTriangle(mesh, u, t2, a, b, v);
    joinSides(mesh, 3 * t + atT.ab, 3 * u + atU.ab, a);
    joinSides(mesh, 3 * t1 + atT.ab, 3 * t2 + atU.ab, v);

    const uint32_t around[4] = {t, u, t1, t2};
    for (uint32_t k = 0; k < 4; ++k) prefetchNeighbour(mesh, sideOppositeVertex(mesh, around[k], v));
    legalizeAroundNewVertex(run, t, v);
    legalizeAroundNewVertex(run, u, v);
    legalizeAroundNewVertex(run, t1, v);
    legalizeAroundNewVertex(run, t2, v);

    removeFromBucketTree(&run->tree, u);
    refreshTriangleError(run, t);
    refreshTriangleError(run, t1);
    refreshTriangleError(run, u);
    refreshTriangleError(run, t2);
    run->counts.triangles += 2;
    run->counts.vertices += 1;
}
