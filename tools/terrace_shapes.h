// Smooth synthetic surfaces stored in steps, for the terraces' tests and
// figures (elevation/terraces.h): the true heights, in steps of 1 (q = 1),
// and the map a file would hold (each height rounded to a whole step).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "elevation/condition.h"
#include "tools/built_grid.h"

struct TerraceShape {
    const char* name;
    const char* what;
};

// Slopes, a cone, a saddle, rolling hills, and low relief where the steps
// are wider than the features.
const TerraceShape TERRACE_SHAPES[] = {
    {"gentle-slope", "a plane rising 0.07 steps a sample, at an angle to the rows"},
    {"steep-slope", "a plane rising 2.3 steps a sample"},
    {"cone", "a cone 90 steps high over the map's width"},
    {"saddle", "x^2 - y^2, 40 steps from the centre to each edge's middle"},
    {"rolling", "three crossing sine waves of 4 to 9 steps, wavelengths a third to half the map"},
    {"low-relief", "a Gaussian hill 4 steps high on a plane rising 1.5 steps across the map"},
};
constexpr int TERRACE_SHAPE_COUNT = sizeof TERRACE_SHAPES / sizeof TERRACE_SHAPES[0];

// The true heights of shape k on a side x side map, in steps, row by row.
inline std::vector<double> terraceShapeHeights(int k, uint32_t side) {
    std::vector<double> t(size_t(side) * side);
    const double n = side - 1.0;
    const double pi = 3.14159265358979323846;
    for (uint32_t r = 0; r < side; ++r) {
        for (uint32_t c = 0; c < side; ++c) {
            const double x = c / n, y = r / n;  // 0..1
            const double dx = x - 0.5, dy = y - 0.5;
            double h = 0.0;
            switch (k) {
                case 0: h = 0.07 * n * (0.83 * x + 0.56 * y) + 0.3; break;
                case 1: h = 2.3 * n * (0.6 * x + 0.8 * y) + 0.4; break;
                case 2: h = 90.0 * (1.0 - std::sqrt(dx * dx + dy * dy) / 0.5) + 0.2; break;
                case 3: h = 160.0 * (dx * dx - dy * dy) + 0.1; break;
                case 4:
                    h = 9.0 * std::sin(2 * pi * (x / 0.5 + 0.1)) + 6.0 * std::sin(2 * pi * (y / 0.4 + 0.3)) +
                        4.0 * std::sin(2 * pi * ((x + y) / 0.33));
                    break;
                default:
                    h = 4.0 * std::exp(-(dx * dx + dy * dy) / (2 * 0.15 * 0.15)) + 1.5 * x + 0.25;
                    break;
            }
            t[size_t(r) * side + c] = h;
        }
    }
    return t;
}

// The stored map: each height rounded to a whole step.
inline std::vector<float> quantisedHeights(const std::vector<double>& t) {
    std::vector<float> v(t.size());
    for (size_t i = 0; i < t.size(); ++i) v[i] = static_cast<float>(std::nearbyint(t[i]));
    return v;
}

// A stored shape as an import holds it: its heights normalised, its step 1
// (in file units) before normalisation.
inline void storeTerraceShape(BuiltGrid* built, const std::vector<float>& stored) {
    ElevationGrid* grid = &built->grid;
    auto [low, high] = std::minmax_element(stored.begin(), stored.end());
    grid->minElevation = *low;
    grid->maxElevation = *high;
    grid->raster->terraceStep = 1.0;
    normalizeSamples(grid);
}
