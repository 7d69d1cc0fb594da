// What makes a triangle mesh a printable solid, measured here on its own
// terms (nothing from cli/solid.cpp): every edge used once in each
// direction, Euler characteristic 2, one part, no face without area, and a
// positive signed volume; and the volume a height-field surface should
// enclose down to a flat base, to compare it with.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

struct SolidCheck {
    size_t vertices;       // points used by some triangle
    size_t edges;          // undirected
    size_t faces;
    size_t unpairedEdges;  // edges not used exactly once in each direction
    size_t parts;          // sets of points joined by edges
    size_t slivers;        // faces with no area
    double volume;         // signed: positive when every face points out (right-handed reading)

    long euler() const { return long(vertices) - long(edges) + long(faces); }
};

inline double cornerCross(const float* a, const float* b, const float* c, int axis) {
    const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    return u[i] * v[j] - u[j] * v[i];
}

inline SolidCheck checkSolid(const std::vector<float>& points, const std::vector<uint32_t>& triangles) {
    SolidCheck check{0, 0, triangles.size() / 3, 0, 0, 0, 0.0};
    std::map<std::pair<uint32_t, uint32_t>, std::pair<int, int>> uses;  // (low, high) -> (low to high, high to low)
    std::vector<uint32_t> parent(points.size() / 3);
    std::iota(parent.begin(), parent.end(), 0u);
    auto root = [&](uint32_t p) {
        while (parent[p] != p) p = parent[p] = parent[parent[p]];
        return p;
    };
    std::vector<char> used(points.size() / 3, 0);
    for (size_t t = 0; t < check.faces; ++t) {
        const uint32_t* c = &triangles[3 * t];
        const float* p[3] = {&points[3 * size_t(c[0])], &points[3 * size_t(c[1])], &points[3 * size_t(c[2])]};
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = c[k], b = c[(k + 1) % 3];
            std::pair<int, int>& use = uses[{std::min(a, b), std::max(a, b)}];
            (a < b ? use.first : use.second) += 1;
            parent[root(a)] = root(b);
            used[a] = 1;
        }
        double normal[3];
        for (int axis = 0; axis < 3; ++axis) normal[axis] = cornerCross(p[0], p[1], p[2], axis);
        if (normal[0] == 0.0 && normal[1] == 0.0 && normal[2] == 0.0) ++check.slivers;
        // The tetrahedron from the origin: a . ((b - a) x (c - a)) / 6 = a . (b x c) / 6.
        check.volume += (p[0][0] * normal[0] + p[0][1] * normal[1] + p[0][2] * normal[2]) / 6.0;
    }
    check.edges = uses.size();
    for (const auto& entry : uses)
        if (entry.second.first != 1 || entry.second.second != 1) ++check.unpairedEdges;
    for (uint32_t p = 0; p < used.size(); ++p) {
        check.vertices += used[p];
        if (used[p] && root(p) == p) ++check.parts;
    }
    return check;
}

// The volume between a height-field surface (facing up along `up`) and a
// flat base at height `base`: each triangle's projected area times its mean
// height above the base, which is exact for flat triangles.
inline double prismVolume(const std::vector<float>& points, const std::vector<uint32_t>& triangles, int up,
                          double base) {
    double volume = 0.0;
    for (size_t t = 0; t < triangles.size() / 3; ++t) {
        const float* p[3];
        double mean = 0.0;
        for (int k = 0; k < 3; ++k) {
            p[k] = &points[3 * size_t(triangles[3 * t + k])];
            mean += p[k][up] / 3.0;
        }
        volume += cornerCross(p[0], p[1], p[2], up) / 2.0 * (mean - base);
    }
    return volume;
}

// Points and triangles from an STL's corners, joining corners at exactly the
// same coordinates (as slicers and admesh do).
inline void weldCorners(const std::vector<float>& corners, std::vector<float>* points,
                        std::vector<uint32_t>* triangles) {
    std::map<std::array<float, 3>, uint32_t> index;
    points->clear();
    triangles->clear();
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        const std::array<float, 3> key = {corners[i], corners[i + 1], corners[i + 2]};
        auto found = index.find(key);
        if (found == index.end()) {
            found = index.emplace(key, static_cast<uint32_t>(points->size() / 3)).first;
            points->insert(points->end(), key.begin(), key.end());
        }
        triangles->push_back(found->second);
    }
}
