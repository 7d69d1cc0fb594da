// The adaptive mesher's changes to its triangulation: a node inserted inside a
// triangle (one becomes three), on an edge shared by two triangles (two become
// four) or on a border edge (one becomes two), followed by Lawson's edge flips
// around the new vertex, which make the triangulation Delaunay again in the
// (column, row) plane.
//
// Every operation keeps the four mesh arrays consistent: a triangle's slot k
// names the edge joining its corners k and k + 1, and every edge names the
// triangles that have it (-1 on the border). Every triangle created or changed
// gets a fresh error record; a record that may be in the tree is taken out
// before its key changes.
//
// The in-circle test uses the circumcentre in doubles exactly as written below:
// grid nodes are very often cocircular, and that arithmetic decides which
// edge flips. The flips run on an explicit stack in the order a recursive
// Lawson flip would make them, so a vertex of high degree cannot exhaust the
// host thread's stack. Neighbours about to be tested, and the samples around
// a new vertex, are requested from memory ahead of use: the work is bound by
// cache misses on arrays indexed in creation order, not by arithmetic.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "../elevation/grid.h"
#include "../elevation/memory.h"
#include "adaptive.h"

namespace {

constexpr uint32_t NO_EDGE = UINT32_MAX;

uint32_t farCorner(const TerrainMesh* mesh, uint32_t triangle, uint32_t edge) {
    const MeshEdge& e = mesh->edges[edge];
    const uint32_t* corner = mesh->triangles[triangle].corner;
    for (int k = 0; k < 3; ++k)
        if (corner[k] != e.vertexA && corner[k] != e.vertexB) return corner[k];
    // Every triangle of a valid mesh has a corner off each of its edges.
    assert(!"a triangle without a corner off its edge");
    return corner[2];
}

int cornerIndex(const TerrainMesh* mesh, uint32_t triangle, uint32_t vertex) {
    const uint32_t* corner = mesh->triangles[triangle].corner;
    for (int k = 0; k < 3; ++k)
        if (corner[k] == vertex) return k;
    return -1;
}

void retargetEdge(MeshEdge* edge, int32_t from, int32_t to) {
    if (edge->leftTriangle == from && edge->rightTriangle != to)
        edge->leftTriangle = to;
    else if (edge->rightTriangle == from && edge->leftTriangle != to)
        edge->rightTriangle = to;
}

void setEdge(MeshEdge* edge, int32_t left, int32_t right, uint32_t a, uint32_t b) {
    edge->leftTriangle = left;
    edge->rightTriangle = right;
    edge->vertexA = a;
    edge->vertexB = b;
}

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
    const TriangleError& record = run->records[triangle];
    uint32_t v = run->counts.vertices;
    MeshVertex& vertex = run->mesh->vertices[v];
    vertex.column = static_cast<int32_t>(record.column);
    vertex.row = static_cast<int32_t>(record.row);
    vertex.elevation = sampleAt(run->grid, record.column, record.row);
    prefetchSamplesAround(&run->samples, record.column, record.row);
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
 * Flips edge e between t = (v, X, Y) and its neighbour n = (J, Y, X) when v is
 * inside or on n's circumcircle; answers n, or -1 when nothing flipped.
 *
 *          v                        v
 *        /   \                    / | \
 *       X --e-- Y       =>       X n e t Y      n = (J, v, X)
 *        \  n  /                  \ | /         t = (v, J, Y)
 *          J                        J
 *
 * Both triangles keep their corner rotation, so their new slots follow from
 * where v and J sit: e joins J and v in both, n takes t's side v-X, t takes
 * n's side J-Y, and only those two sides change triangle. The sides now
 * opposite v, X-J of n and J-Y of t, are where the flips continue.
 */
int32_t flipIfNotDelaunay(AdaptiveRun* run, uint32_t t, uint32_t e, uint32_t v, uint32_t* nFar, uint32_t* tFar) {
    TerrainMesh* mesh = run->mesh;
    MeshEdge& edge = mesh->edges[e];
    int32_t n;
    if (edge.leftTriangle == static_cast<int32_t>(t))
        n = edge.rightTriangle;
    else if (edge.rightTriangle == static_cast<int32_t>(t))
        n = edge.leftTriangle;
    else
        return -1;
    if (n < 0) return -1;
    uint32_t nu = static_cast<uint32_t>(n);
    // A flip rewrites sides of n; start loading them while the test computes.
    for (int k = 0; k < 3; ++k) prefetchLine(&mesh->edges[mesh->triangleEdges[nu][k]]);
    if (!insideCircumcircle(mesh, nu, v)) return -1;

    const uint32_t j = farCorner(mesh, nu, e);
    const int jk = cornerIndex(mesh, nu, j), vk = cornerIndex(mesh, t, v);
    uint32_t* nSlot = mesh->triangleEdges[nu];
    uint32_t* tSlot = mesh->triangleEdges[t];
    const uint32_t tVX = tSlot[vk], tYV = tSlot[(vk + 2) % 3];
    const uint32_t nJY = nSlot[jk], nXJ = nSlot[(jk + 2) % 3];
    mesh->triangles[nu].corner[(jk + 1) % 3] = v;
    mesh->triangles[t].corner[(vk + 1) % 3] = j;
    edge.vertexA = j;
    edge.vertexB = v;
    nSlot[jk] = e;
    nSlot[(jk + 1) % 3] = tVX;
    nSlot[(jk + 2) % 3] = nXJ;
    tSlot[vk] = e;
    tSlot[(vk + 1) % 3] = nJY;
    tSlot[(vk + 2) % 3] = tYV;
    retargetEdge(&mesh->edges[tVX], static_cast<int32_t>(t), n);
    retargetEdge(&mesh->edges[nJY], n, static_cast<int32_t>(t));
    // Both triangles are measured again once the flips beyond them are done;
    // their samples can load meanwhile.
    const MeshVertex& pv = mesh->vertices[v];
    const MeshVertex& pj = mesh->vertices[j];
    const MeshVertex& px = mesh->vertices[mesh->triangles[nu].corner[(jk + 2) % 3]];
    const MeshVertex& py = mesh->vertices[mesh->triangles[t].corner[(vk + 2) % 3]];
    prefetchSampleBox(&run->samples, std::min({pv.column, pj.column, px.column, py.column}),
                      std::max({pv.column, pj.column, px.column, py.column}),
                      std::min({pv.row, pj.row, px.row, py.row}), std::max({pv.row, pj.row, px.row, py.row}));
    *nFar = nXJ;
    *tFar = nJY;
    return n;
}

// Starts loading the triangle across edge e from t. Insertions and flips
// test several such neighbours one after another; started together, their
// cache misses overlap instead of following each other.
inline void prefetchNeighbour(const TerrainMesh* mesh, uint32_t t, uint32_t e) {
    if (e == NO_EDGE) return;
    const MeshEdge& edge = mesh->edges[e];
    int32_t n = edge.leftTriangle == static_cast<int32_t>(t) ? edge.rightTriangle : edge.leftTriangle;
    if (n < 0) return;
    prefetchLine(&mesh->triangles[n]);
    prefetchLine(&mesh->triangleEdges[n]);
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

inline bool pushFrame(AdaptiveRun* run, uint32_t* depth, uint32_t triangle, uint32_t edge) {
    if (*depth == run->frameCapacity && !growFrames(run)) return false;
    run->frames[(*depth)++] = LegalizeFrame{triangle, 0, LEGALIZE_TEST, edge};
    return true;
}

void legalizeAroundNewVertex(AdaptiveRun* run, uint32_t triangle, uint32_t vertex) {
    legalizeEdge(run, triangle, edgeOppositeVertex(run->mesh, triangle, vertex), vertex);
}

void refreshChanged(AdaptiveRun* run, uint32_t triangle) {
    removeFromBucketTree(&run->tree, triangle);
    refreshTriangleError(run, triangle);
}

// Splits triangle t, whose side a-b holds the new vertex v, along v-o (o its
// third corner): t keeps a and takes v for b, the new triangle `half` takes
// t's corners with v for a. Both keep t's rotation, so each slot follows
// from the corners it joins: t's side b-o becomes v-o (edgeVO), `half` has
// v-b (edgeVB), t's old b-o, which now borders `half`, and o-v.
void splitAtEdge(TerrainMesh* mesh, uint32_t t, uint32_t half, uint32_t a, uint32_t b, uint32_t v, uint32_t edgeVO,
                 uint32_t edgeVB) {
    const int ka = cornerIndex(mesh, t, a), kb = cornerIndex(mesh, t, b), ko = 3 - ka - kb;
    // Slot i joins corners i and i + 1: the slot of two neighbouring corners.
    auto joining = [](int i, int j) { return (i + 1) % 3 == j ? i : j; };
    uint32_t* tSlot = mesh->triangleEdges[t];
    uint32_t* halfSlot = mesh->triangleEdges[half];
    const uint32_t edgeBO = tSlot[joining(kb, ko)];
    mesh->triangles[half] = mesh->triangles[t];
    mesh->triangles[half].corner[ka] = v;
    halfSlot[joining(ka, kb)] = edgeVB;
    halfSlot[joining(kb, ko)] = edgeBO;
    halfSlot[joining(ko, ka)] = edgeVO;
    mesh->triangles[t].corner[kb] = v;
    tSlot[joining(kb, ko)] = edgeVO;
    retargetEdge(&mesh->edges[edgeBO], static_cast<int32_t>(t), static_cast<int32_t>(half));
}

}  // namespace

uint32_t edgeOppositeVertex(const TerrainMesh* mesh, uint32_t triangle, uint32_t vertex) {
    uint32_t found = NO_EDGE;
    for (int k = 0; k < 3; ++k) {
        uint32_t e = mesh->triangleEdges[triangle][k];
        if (mesh->edges[e].vertexA != vertex && mesh->edges[e].vertexB != vertex) found = e;
    }
    return found;
}

// Lawson's flips from edge e of t, which has the new vertex v as a corner.
// The recursion "flip, legalize n's new far edge, legalize t's new far edge,
// refresh n" runs on the run's frame stack in the same order.
void legalizeEdge(AdaptiveRun* run, uint32_t triangle, uint32_t edge, uint32_t vertex) {
    uint32_t depth = 0;
    if (!pushFrame(run, &depth, triangle, edge)) {
        run->failed = 1;
        return;
    }
    while (depth > 0) {
        LegalizeFrame* frame = &run->frames[depth - 1];
        uint32_t t = frame->triangle;
        switch (frame->stage) {
            case LEGALIZE_TEST: {
                uint32_t nextEdge = NO_EDGE, ownEdge = NO_EDGE;
                int32_t n = frame->edge == NO_EDGE ? -1
                                                   : flipIfNotDelaunay(run, t, frame->edge, vertex, &nextEdge, &ownEdge);
                if (n < 0) {
                    --depth;
                    break;
                }
                frame->neighbour = static_cast<uint32_t>(n);
                frame->stage = LEGALIZE_OWN_SIDE;
                frame->edge = ownEdge;
                prefetchNeighbour(run->mesh, frame->neighbour, nextEdge);
                prefetchNeighbour(run->mesh, t, ownEdge);
                prefetchLine(&run->records[n]);
                if (!pushFrame(run, &depth, frame->neighbour, nextEdge)) {
                    run->failed = 1;
                    return;
                }
                break;
            }
            case LEGALIZE_OWN_SIDE:
                frame->stage = LEGALIZE_REFRESH;
                if (!pushFrame(run, &depth, t, frame->edge)) {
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
 * t = (P, Q, R) with slots (ePQ, eQR, eRP) and the new vertex V inside:
 *
 *            P                      T1 = (P, Q, V)  slots (ePQ, E1, E0)
 *          / | \                    T2 = (P, V, R)  slots (E0, E2, eRP)
 *    ePQ  / E0  \  eRP              t  = (V, Q, R)  slots (E1, eQR, E2)
 *        / T1|T2 \
 *       /  / V \  \
 *      / /E1  E2 \ \
 *     Q ----------- R
 *          eQR  (t)
 */
void insertVertexInTriangle(AdaptiveRun* run, uint32_t t) {
    TerrainMesh* mesh = run->mesh;
    const uint32_t v = addVertex(run, t);
    const uint32_t t1 = run->counts.triangles, t2 = t1 + 1;
    const uint32_t e0 = run->counts.edges, e1 = e0 + 1, e2 = e0 + 2;
    const uint32_t p = mesh->triangles[t].corner[0], q = mesh->triangles[t].corner[1],
                   r = mesh->triangles[t].corner[2];
    const uint32_t ePQ = mesh->triangleEdges[t][0], eQR = mesh->triangleEdges[t][1], eRP = mesh->triangleEdges[t][2];
    const int32_t ti = static_cast<int32_t>(t), t1i = static_cast<int32_t>(t1), t2i = static_cast<int32_t>(t2);

    setEdge(&mesh->edges[e0], t1i, t2i, v, p);
    setEdge(&mesh->edges[e1], t1i, ti, v, q);
    setEdge(&mesh->edges[e2], ti, t2i, v, r);

    mesh->triangles[t1] = MeshTriangle{{p, q, v}};
    mesh->triangleEdges[t1][0] = ePQ;
    mesh->triangleEdges[t1][1] = e1;
    mesh->triangleEdges[t1][2] = e0;
    retargetEdge(&mesh->edges[ePQ], ti, t1i);

    mesh->triangles[t2] = MeshTriangle{{p, v, r}};
    mesh->triangleEdges[t2][0] = e0;
    mesh->triangleEdges[t2][1] = e2;
    mesh->triangleEdges[t2][2] = eRP;
    retargetEdge(&mesh->edges[eRP], ti, t2i);

    mesh->triangles[t] = MeshTriangle{{v, q, r}};
    mesh->triangleEdges[t][0] = e1;
    mesh->triangleEdges[t][1] = eQR;
    mesh->triangleEdges[t][2] = e2;

    prefetchNeighbour(mesh, t2, eRP);
    prefetchNeighbour(mesh, t, eQR);
    prefetchNeighbour(mesh, t1, ePQ);
    legalizeEdge(run, t2, mesh->triangleEdges[t2][2], v);
    legalizeEdge(run, t, mesh->triangleEdges[t][1], v);
    legalizeEdge(run, t1, mesh->triangleEdges[t1][0], v);

    refreshTriangleError(run, t1);
    refreshTriangleError(run, t2);
    refreshTriangleError(run, t);
    run->counts.triangles += 2;
    run->counts.vertices += 1;
    run->counts.edges += 3;
}

/*
 * The node V lies on edge E = a-b of t (and of U across it, unless E is on
 * the border). t keeps a-V, the new T1 takes V-b; likewise U and T2:
 *
 *          O                            O
 *        /   \                        / | \
 *       a --E-- b          =>        a-E-V-E1-b      t = (a, V, O),  T1 = (V, b, O)
 *        \ U /                        \ | /          U = (a, V, O2), T2 = (V, b, O2)
 *          O2                           O2           E0 = V-O, E2 = V-O2
 */
void insertVertexOnEdge(AdaptiveRun* run, uint32_t t) {
    TerrainMesh* mesh = run->mesh;
    const uint32_t split = static_cast<uint32_t>(run->records[t].edge);
    const uint32_t a = mesh->edges[split].vertexA, b = mesh->edges[split].vertexB;
    const uint32_t v = addVertex(run, t);
    const uint32_t t1 = run->counts.triangles, e0 = run->counts.edges, e1 = e0 + 1;
    const int32_t ti = static_cast<int32_t>(t), t1i = static_cast<int32_t>(t1);
    const uint32_t o = farCorner(mesh, t, split);
    setEdge(&mesh->edges[e0], t1i, ti, v, o);

    if (mesh->edges[split].rightTriangle == -1) {
        setEdge(&mesh->edges[e1], t1i, -1, v, b);
        splitAtEdge(mesh, t, t1, a, b, v, e0, e1);
        mesh->edges[split].vertexB = v;
        prefetchNeighbour(mesh, t, edgeOppositeVertex(mesh, t, v));
        prefetchNeighbour(mesh, t1, edgeOppositeVertex(mesh, t1, v));
        legalizeAroundNewVertex(run, t, v);
        legalizeAroundNewVertex(run, t1, v);
        refreshTriangleError(run, t1);
        refreshTriangleError(run, t);
        run->counts.triangles += 1;
        run->counts.vertices += 1;
        run->counts.edges += 2;
        return;
    }

    const MeshEdge& e = mesh->edges[split];
    const uint32_t u = static_cast<uint32_t>(e.leftTriangle == ti ? e.rightTriangle : e.leftTriangle);
    const uint32_t t2 = t1 + 1, e2 = e0 + 2;
    const int32_t ui = static_cast<int32_t>(u), t2i = static_cast<int32_t>(t2);
    setEdge(&mesh->edges[e1], t1i, t2i, v, b);
    const uint32_t o2 = farCorner(mesh, u, split);
    setEdge(&mesh->edges[e2], t2i, ui, v, o2);

    splitAtEdge(mesh, t, t1, a, b, v, e0, e1);
    splitAtEdge(mesh, u, t2, a, b, v, e2, e1);
    mesh->edges[split].vertexB = v;

    const uint32_t around[4] = {t, u, t1, t2};
    for (uint32_t k = 0; k < 4; ++k) prefetchNeighbour(mesh, around[k], edgeOppositeVertex(mesh, around[k], v));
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
    run->counts.edges += 3;
}
