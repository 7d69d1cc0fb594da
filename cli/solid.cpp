// Closing a terrain surface into a printable solid. See solid.h.
//
// The boundary costs one pass over the triangles and one bucket sort of
// their edges by smaller point (no hash table), so that closing a mesh of a
// million triangles adds little to its import.
#include "solid.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

const uint32_t NO_POINT = UINT32_MAX;
const double PI = 3.14159265358979323846;

// Each boundary point's outgoing boundary edge, as its one triangle uses it.
struct SolidBoundary {
    std::vector<uint32_t> next;  // per point: the far end of its boundary edge, NO_POINT for none
    size_t edgeCount;
};

int solidFailure(std::string* reason, const std::string& why) {
    *reason = why;
    return 0;
}

std::string edgeName(uint32_t low, uint32_t high) {
    return "the edge from point " + std::to_string(low) + " to " + std::to_string(high);
}

int solidCheckTriangles(const uint32_t* triangles, size_t triangleCount, size_t pointCount, std::string* reason) {
    if (triangleCount == 0) return solidFailure(reason, "the surface has no triangles");
    // Edges are counted in 32 bits, and the solid's points are indexed in 32 bits.
    if (triangleCount > UINT32_MAX / 3 || pointCount > UINT32_MAX / 2)
        return solidFailure(reason, "the surface is too large to close");
    for (size_t t = 0; t < triangleCount; ++t) {
        const uint32_t* c = triangles + 3 * t;
        if (c[0] >= pointCount || c[1] >= pointCount || c[2] >= pointCount)
            return solidFailure(reason, "triangle " + std::to_string(t) + " names a point that does not exist");
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0])
            return solidFailure(reason, "triangle " + std::to_string(t) + " uses one point twice");
    }
    return 1;
}

// Every edge, by its smaller point: the larger point shifted up one bit, and
// the low bit set when a triangle runs from smaller to larger. After sorting
// each bucket, the uses of one edge sit side by side: one use is a boundary
// edge, two must run in opposite directions.
int solidFindBoundary(const uint32_t* triangles, size_t triangleCount, size_t pointCount, SolidBoundary* boundary,
                      std::string* reason) {
    std::vector<uint32_t> start(pointCount + 1, 0);
    for (size_t h = 0; h < 3 * triangleCount; ++h) {
        uint32_t a = triangles[h], b = triangles[h - h % 3 + (h + 1) % 3];
        ++start[std::min(a, b) + 1];
    }
    for (size_t p = 0; p < pointCount; ++p) start[p + 1] += start[p];
    std::vector<uint64_t> uses(3 * triangleCount);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t h = 0; h < 3 * triangleCount; ++h) {
        uint32_t a = triangles[h], b = triangles[h - h % 3 + (h + 1) % 3];
        uses[fill[std::min(a, b)]++] = uint64_t(std::max(a, b)) << 1 | (a < b ? 1u : 0u);
    }
    boundary->next.assign(pointCount, NO_POINT);
    boundary->edgeCount = 0;
    for (uint32_t low = 0; low < pointCount; ++low) {
        std::sort(uses.begin() + start[low], uses.begin() + start[low + 1]);
        for (uint32_t i = start[low], run; i < start[low + 1]; i += run) {
            const uint32_t high = uint32_t(uses[i] >> 1);
            for (run = 1; i + run < start[low + 1] && uint32_t(uses[i + run] >> 1) == high;) ++run;
            if (run > 2)
                return solidFailure(reason, edgeName(low, high) + " is used by " + std::to_string(run) + " triangles");
            if (run == 2 && (uses[i] & 1) == (uses[i + 1] & 1))
                return solidFailure(reason, edgeName(low, high) + " is used twice in one direction");
            if (run == 2) continue;
            const uint32_t from = (uses[i] & 1) ? low : high, to = (uses[i] & 1) ? high : low;
            if (boundary->next[from] != NO_POINT)
                return solidFailure(reason, "the outline touches itself at point " + std::to_string(from));
            boundary->next[from] = to;
            ++boundary->edgeCount;
        }
    }
    if (boundary->edgeCount == 0) return solidFailure(reason, "the surface has no outline (it is closed already)");
    return 1;
}

// The outline as one loop of points; more than one loop is a surface with
// holes or of several parts.
int solidTraceOutline(const SolidBoundary& boundary, std::vector<uint32_t>* loop, std::string* reason) {
    uint32_t first = 0;
    while (boundary.next[first] == NO_POINT) ++first;
    loop->clear();
    loop->reserve(boundary.edgeCount);
    uint32_t at = first;
    do {
        loop->push_back(at);
        at = boundary.next[at];
    } while (at != first && at != NO_POINT && loop->size() <= boundary.edgeCount);
    if (at != first || loop->size() != boundary.edgeCount)
        return solidFailure(reason, "the surface has more than one outline (holes, or separate parts)");
    return 1;
}

// The centre of the area inside the outline, in x and z; positions are taken
// from the first point to keep the products small.
int solidOutlineCentre(const float* points, const std::vector<uint32_t>& loop, float* x, float* z, std::string* reason) {
    const double x0 = points[3 * size_t(loop[0])], z0 = points[3 * size_t(loop[0]) + 2];
    double area2 = 0.0, sumX = 0.0, sumZ = 0.0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const float* p = points + 3 * size_t(loop[i]);
        const float* q = points + 3 * size_t(loop[(i + 1) % loop.size()]);
        const double px = p[0] - x0, pz = p[2] - z0, qx = q[0] - x0, qz = q[2] - z0;
        const double cross = px * qz - qx * pz;
        area2 += cross;
        sumX += (px + qx) * cross;
        sumZ += (pz + qz) * cross;
    }
    if (area2 == 0.0 || !std::isfinite(area2)) return solidFailure(reason, "the outline encloses no area");
    *x = static_cast<float>(x0 + sumX / (3.0 * area2));
    *z = static_cast<float>(z0 + sumZ / (3.0 * area2));
    return 1;
}

// The y part of (q - p) x (r - p): below 0 for a base triangle that faces down.
double solidUpwardness(const float* p, const float* q, const float* r) {
    return (double(q[2]) - p[2]) * (double(r[0]) - p[0]) - (double(q[0]) - p[0]) * (double(r[2]) - p[2]);
}

// The fan covers the base once, without overlaps or slivers, when every one
// of its triangles faces down with some area and together they turn once
// around the centre.
int solidCheckFan(const SolidMesh& solid, size_t baseStart, size_t outlineCount, std::string* reason) {
    const float* c = &solid.points[3 * (baseStart + outlineCount)];
    double turned = 0.0;
    for (size_t i = 0; i < outlineCount; ++i) {
        const float* a = &solid.points[3 * (baseStart + i)];
        const float* b = &solid.points[3 * (baseStart + (i + 1) % outlineCount)];
        const double up = solidUpwardness(c, b, a);
        if (!(up < 0.0)) {
            return solidFailure(reason, up > 0.0 ? "the surface faces down, or its outline is not star-shaped"
                                                 : "the base would have a sliver of no area");
        }
        const double ax = double(a[0]) - c[0], az = double(a[2]) - c[2];
        const double bx = double(b[0]) - c[0], bz = double(b[2]) - c[2];
        turned += std::atan2(std::fabs(ax * bz - az * bx), ax * bx + az * bz);
    }
    if (std::fabs(turned - 2.0 * PI) > PI) return solidFailure(reason, "the outline winds around its centre more than once");
    return 1;
}

// Points after the surface's: one under each outline point, then the centre.
// Triangles after the surface's: two per wall, one per fan slice.
void solidAddWallsAndBase(const std::vector<uint32_t>& loop, float baseY, float centreX, float centreZ,
                          size_t pointCount, SolidMesh* solid) {
    const size_t n = loop.size();
    for (uint32_t p : loop) {
        const float* top = &solid->points[3 * size_t(p)];
        const float under[3] = {top[0], baseY, top[2]};
        solid->points.insert(solid->points.end(), under, under + 3);
    }
    solid->points.insert(solid->points.end(), {centreX, baseY, centreZ});
    const uint32_t centre = static_cast<uint32_t>(pointCount + n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = loop[i], b = loop[(i + 1) % n];
        const uint32_t aUnder = static_cast<uint32_t>(pointCount + i);
        const uint32_t bUnder = static_cast<uint32_t>(pointCount + (i + 1) % n);
        solid->triangles.insert(solid->triangles.end(), {b, a, aUnder, b, aUnder, bUnder, centre, bUnder, aUnder});
    }
}

// UVs after the surface's, point for point as solidAddWallsAndBase adds
// them: the outline point's above each base point, then the centre's, the
// mean along the outline weighed by each edge's length in x and z.
void solidAddUvs(const float* uvs, const std::vector<uint32_t>& loop, size_t pointCount, SolidMesh* solid) {
    solid->uvs.reserve(2 * (pointCount + loop.size() + 1));
    solid->uvs.assign(uvs, uvs + 2 * pointCount);
    for (uint32_t p : loop) solid->uvs.insert(solid->uvs.end(), {uvs[2 * size_t(p)], uvs[2 * size_t(p) + 1]});
    double length = 0.0, u = 0.0, v = 0.0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const size_t a = loop[i], b = loop[(i + 1) % loop.size()];
        const float* pa = &solid->points[3 * a];
        const float* pb = &solid->points[3 * b];
        const double edge = std::hypot(double(pb[0]) - pa[0], double(pb[2]) - pa[2]);
        length += edge;
        u += edge * 0.5 * (double(uvs[2 * a]) + uvs[2 * b]);
        v += edge * 0.5 * (double(uvs[2 * a + 1]) + uvs[2 * b + 1]);
    }
    // solidCheckFan has made sure that the outline has some length.
    solid->uvs.insert(solid->uvs.end(), {static_cast<float>(u / length), static_cast<float>(v / length)});
}


// Surfaces with holes (a map imported with its holes left open), or of
// several parts, or whose outline touches itself: every outline gets its own
// wall, and the base is the surface itself laid flat and turned over, which
// covers exactly what the surface covers, holes and all. A height field's
// triangles never overlap seen from above, so neither do the base's.
//
// Around a point, the triangles that reach each other across edges through
// it make a sector; a point inside the surface or on one outline has one, a
// point where outlines touch has one per passing outline. Each sector gets
// its own base point, so that every wall's vertical edge belongs to one
// outline alone. Where outlines touch, the sectors' base points would lie
// on one spot and their walls share a vertical line; each is moved a
// hundredth of its nearest opposite side into its own sector, so that the
// solid has no edge of four faces wherever the points are welded.

struct SectorSolid {
    std::vector<uint32_t> sector;  // per half-edge 3t + k: the sector of corner k of triangle t (a union-find root)
    std::vector<uint32_t> base;    // per half-edge: the base point of its sector, once numbered
};

uint32_t sectorRoot(std::vector<uint32_t>* parent, uint32_t h) {
    while ((*parent)[h] != h) h = (*parent)[h] = (*parent)[(*parent)[h]];
    return h;
}

inline size_t nextHalfEdge(size_t h) { return h - h % 3 + (h + 1) % 3; }

// Joins the corners that share an inner edge into sectors and lists the
// outline's half-edges (those without a reverse).
int solidSectors(const uint32_t* triangles, size_t triangleCount, std::vector<uint32_t>* parent,
                 std::vector<size_t>* outline, std::string* reason) {
    std::unordered_map<uint64_t, size_t> directed;
    directed.reserve(3 * triangleCount);
    for (size_t h = 0; h < 3 * triangleCount; ++h) {
        const uint64_t key = uint64_t(triangles[h]) << 32 | triangles[nextHalfEdge(h)];
        if (!directed.emplace(key, h).second)
            return solidFailure(reason, edgeName(triangles[h], triangles[nextHalfEdge(h)]) +
                                            " is used twice in one direction");
    }
    parent->resize(3 * triangleCount);
    for (size_t h = 0; h < parent->size(); ++h) (*parent)[h] = uint32_t(h);
    for (size_t h = 0; h < 3 * triangleCount; ++h) {
        const auto reverse = directed.find(uint64_t(triangles[nextHalfEdge(h)]) << 32 | triangles[h]);
        if (reverse == directed.end()) {
            outline->push_back(h);
            continue;
        }
        // Corner triangles[h] of this triangle and of the one across.
        (*parent)[sectorRoot(parent, uint32_t(h))] = sectorRoot(parent, uint32_t(nextHalfEdge(reverse->second)));
    }
    if (outline->empty()) return solidFailure(reason, "the surface has no outline (it is closed already)");
    return 1;
}

// Base points, one per sector, after the surface's points; those of points
// with several sectors moved into their sectors.
int solidSectorBase(const float* points, const uint32_t* triangles, size_t triangleCount, size_t pointCount,
                    float baseY, std::vector<uint32_t>* parent, SolidMesh* solid, std::vector<uint32_t>* baseOf,
                    std::string* reason) {
    const size_t halfEdges = 3 * triangleCount;
    baseOf->assign(halfEdges, NO_POINT);
    std::vector<uint32_t> sectorsAt(pointCount, 0);
    std::vector<uint32_t> firstBase;  // per base point: its sector root
    for (size_t h = 0; h < halfEdges; ++h) {
        const uint32_t root = sectorRoot(parent, uint32_t(h));
        if ((*baseOf)[root] == NO_POINT) {
            (*baseOf)[root] = uint32_t(pointCount + firstBase.size());
            firstBase.push_back(root);
            ++sectorsAt[triangles[root]];
        }
        (*baseOf)[h] = (*baseOf)[root];
    }
    // Per base point of a shared spot: the sum of its triangles' centroids'
    // offsets, and its nearest opposite side.
    std::vector<double> towardX(firstBase.size(), 0.0), towardZ(firstBase.size(), 0.0);
    std::vector<double> room(firstBase.size(), INFINITY);
    for (size_t h = 0; h < halfEdges; ++h) {
        const uint32_t a = triangles[h];
        if (sectorsAt[a] < 2) continue;
        const float* p = points + 3 * size_t(a);
        const float* q = points + 3 * size_t(triangles[nextHalfEdge(h)]);
        const float* r = points + 3 * size_t(triangles[nextHalfEdge(nextHalfEdge(h))]);
        const size_t b = (*baseOf)[h] - pointCount;
        towardX[b] += (double(q[0]) + r[0]) * 0.5 - p[0];
        towardZ[b] += (double(q[2]) + r[2]) * 0.5 - p[2];
        const double side = std::hypot(double(r[0]) - q[0], double(r[2]) - q[2]);
        room[b] = std::min(room[b], solidUpwardness(p, q, r) / side);  // the height over side q r
    }
    solid->points.reserve(solid->points.size() + 3 * firstBase.size());
    for (size_t b = 0; b < firstBase.size(); ++b) {
        const uint32_t a = triangles[firstBase[b]];
        const float* top = points + 3 * size_t(a);
        float x = top[0], z = top[2];
        if (sectorsAt[a] > 1) {
            const double length = std::hypot(towardX[b], towardZ[b]);
            const double step = 0.01 * room[b] / length;
            x = static_cast<float>(top[0] + towardX[b] * step);
            z = static_cast<float>(top[2] + towardZ[b] * step);
            if (!(length > 0.0) || (x == top[0] && z == top[2]))
                return solidFailure(reason, "outlines touch at point " + std::to_string(a) +
                                                " too finely to part their walls in single precision");
        }
        solid->points.insert(solid->points.end(), {x, baseY, z});
    }
    return 1;
}

int solidWithOpenings(const float* points, size_t pointCount, const uint32_t* triangles, size_t triangleCount,
                      float baseY, SolidMesh* solid, std::string* reason, const float* uvs) {
    for (size_t t = 0; t < triangleCount; ++t) {
        const uint32_t* c = triangles + 3 * t;
        if (!(solidUpwardness(points + 3 * size_t(c[0]), points + 3 * size_t(c[1]), points + 3 * size_t(c[2])) > 0.0))
            return solidFailure(reason, "triangle " + std::to_string(t) +
                                            " faces down or has no area seen from above: the base cannot be laid");
    }
    std::vector<uint32_t> parent, baseOf;
    std::vector<size_t> outline;
    if (!solidSectors(triangles, triangleCount, &parent, &outline, reason)) return 0;
    solid->points.assign(points, points + 3 * pointCount);
    if (!solidSectorBase(points, triangles, triangleCount, pointCount, baseY, &parent, solid, &baseOf, reason))
        return 0;
    solid->triangles.reserve(3 * (2 * triangleCount + 2 * outline.size()));
    solid->triangles.assign(triangles, triangles + 3 * triangleCount);
    for (size_t t = 0; t < triangleCount; ++t)
        solid->triangles.insert(solid->triangles.end(), {baseOf[3 * t], baseOf[3 * t + 2], baseOf[3 * t + 1]});
    //   a ---- b     the outline's half-edge a -> b, its sector's base points
    //   |    / |     a' under a and b' under b: walls (b, a, a') and (b, a', b')
    //   a' --- b'
    for (size_t h : outline) {
        const uint32_t a = triangles[h], b = triangles[nextHalfEdge(h)];
        const uint32_t aUnder = baseOf[h], bUnder = baseOf[nextHalfEdge(h)];
        const float* pa = points + 3 * size_t(a);
        const float* pb = points + 3 * size_t(b);
        if (pa[0] == pb[0] && pa[2] == pb[2])
            return solidFailure(reason, edgeName(a, b) + " is upright: its wall would have no area");
        solid->triangles.insert(solid->triangles.end(), {b, a, aUnder, b, aUnder, bUnder});
    }
    if (uvs) {
        solid->uvs.assign(uvs, uvs + 2 * pointCount);
        solid->uvs.resize(2 * (solid->points.size() / 3));
        for (size_t h = 0; h < 3 * triangleCount; ++h) {
            const size_t b = baseOf[h];
            solid->uvs[2 * b] = uvs[2 * size_t(triangles[h])];
            solid->uvs[2 * b + 1] = uvs[2 * size_t(triangles[h]) + 1];
        }
    }
    return 1;
}

}  // namespace

int solidFromSurface(const float* points, size_t pointCount, const uint32_t* triangles, size_t triangleCount,
                     float depth, SolidMesh* solid, std::string* reason, const float* uvs) {
    *solid = SolidMesh{};
    if (!solidCheckTriangles(triangles, triangleCount, pointCount, reason)) return 0;
    float lowest = points[1];
    for (size_t p = 0; p < pointCount; ++p) lowest = std::min(lowest, points[3 * p + 1]);
    const float baseY = lowest - depth;
    if (!(depth > 0.0f)) return solidFailure(reason, "the base must lie some depth below the lowest point");
    // Far from the origin a small depth rounds away: the walls would have no height.
    if (!(baseY < lowest) || !std::isfinite(baseY))
        return solidFailure(reason, "the depth is too small for the heights: the base would not lie below the "
                                    "lowest point in single precision");

    SolidBoundary boundary;
    std::vector<uint32_t> loop;
    float centreX, centreZ;
    if (!solidFindBoundary(triangles, triangleCount, pointCount, &boundary, reason) ||
        !solidTraceOutline(boundary, &loop, reason)) {
        // One outline closes with a fan; any other (holes, parts, outlines
        // that touch) with walls on every outline and the surface as base.
        if (reason->find("more than one outline") == std::string::npos &&
            reason->find("touches itself") == std::string::npos)
            return 0;
        if (!solidWithOpenings(points, pointCount, triangles, triangleCount, baseY, solid, reason, uvs)) {
            *solid = SolidMesh{};
            return 0;
        }
        return 1;
    }
    if (!solidOutlineCentre(points, loop, &centreX, &centreZ, reason)) return 0;
    solid->points.reserve(3 * (pointCount + loop.size() + 1));
    solid->points.assign(points, points + 3 * pointCount);
    solid->triangles.reserve(3 * (triangleCount + 3 * loop.size()));
    solid->triangles.assign(triangles, triangles + 3 * triangleCount);
    solidAddWallsAndBase(loop, baseY, centreX, centreZ, pointCount, solid);
    if (!solidCheckFan(*solid, pointCount, loop.size(), reason)) {
        *solid = SolidMesh{};
        return 0;
    }
    if (uvs) solidAddUvs(uvs, loop, pointCount, solid);
    return 1;
}
