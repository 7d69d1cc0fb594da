// Shaping a received mesh for printing. See print_shape.h.
#include "print_shape.h"

#include <algorithm>
#include <cmath>

namespace {

// Always answers 0, so a caller can set the reason and fail in one return statement.
int shapeFailure(std::string* reason, const std::string& why) {
    *reason = why;
    return 0;
}

// hasUp is left out on purpose: the up axis is only a field of the view and needs no copy of the
// points.
int shapeWanted(const ShapeOptions& options) {
    return options.hasSolid || options.hasFit || options.exaggeration != 1.0;
}

// Axis 0, 1 or 2 picks x, y or z out of the triples; an empty list gives 0 for both bounds.
void shapeBounds(const std::vector<float>& points, int axis, double* low, double* high) {
    *low = *high = points.empty() ? 0.0 : points[axis];
    for (size_t i = axis; i < points.size(); i += 3) {
        *low = std::min(*low, double(points[i]));
        *high = std::max(*high, double(points[i]));
    }
}

int shapePointsFinite(const std::vector<float>& points) {
    for (float value : points)
        if (!std::isfinite(value)) return 0;
    return 1;
}

}  // namespace

// The values follow the field order of ShapeOptions, so a reordered field must move here too;
// exaggeration is exactly 1.0, which the tests for "nothing to do" compare against.
ShapeOptions shapeOptionsNone() { return ShapeOptions{0, 0.0f, 0, 0.0, 1.0, 0, MESH_UP_Y}; }

MeshUp shapeUpFor(MeshFileFormat format, const ShapeOptions& options) {
    if (options.hasUp) return options.up;
    const MeshFileFormatInfo* row = meshFileFormatInfo(format);
    return row ? row->up : MESH_UP_Y;
}

int shapePoints(std::vector<float>* points, const ShapeOptions& options, std::string* reason) {
    std::vector<float>& p = *points;
    if (options.exaggeration != 1.0) {
        double lowest, highest;
        shapeBounds(p, 1, &lowest, &highest);
        // With the lowest point at 10 and a factor of 2.5, a height of 14 becomes 10 + 4 * 2.5 =
        // 20.
        for (size_t i = 1; i < p.size(); i += 3) p[i] = static_cast<float>(lowest + (p[i] - lowest) * options.exaggeration);
        // Named at once, so the user learns which option went too far.
        if (!shapePointsFinite(p))
            return shapeFailure(reason, "--exaggerate: the heights it gives are beyond single precision");
    }
    if (options.hasFit) {
        double lowX, highX, lowZ, highZ;
        shapeBounds(p, 0, &lowX, &highX);
        shapeBounds(p, 2, &lowZ, &highZ);
        const double longest = std::max(highX - lowX, highZ - lowZ);
        // Written as a negation so that a NaN extent is refused along with zero, before it is
        // divided by.
        if (!(longest > 0.0)) return shapeFailure(reason, "--fit: the model has no width to fit");
        // Extents of 200 in x and 120 in z fitted to 100 give a scale of 0.5; heights shrink by
        // the same factor but have no say in it.
        const double scale = options.fitMillimetres / longest;
        for (float& value : p) value = static_cast<float>(value * scale);
        if (!shapePointsFinite(p))
            return shapeFailure(reason, "--fit: the model it gives is beyond single precision (too tall for its width)");
    }
    // Reached with neither step asked for as well, so it also catches received points that were
    // not finite before a solid is built on them.
    if (!shapePointsFinite(p)) return shapeFailure(reason, "the shaped model is too large for single precision");
    return 1;
}

int shapeMeshForFile(const MeshView& received, MeshFileFormat format, const ShapeOptions& options,
                     SolidMesh* storage, MeshView* written, std::string* reason) {
    *written = received;
    // Set before the early return, so an unshaped mesh gets its axis too.
    written->up = shapeUpFor(format, options);
    if (!shapeWanted(options)) return 1;
    if (received.pointCount == 0) return shapeFailure(reason, "the import gave no points to shape");
    std::vector<float> points(received.points, received.points + 3 * received.pointCount);
    if (!shapePoints(&points, options, reason)) return 0;
    if (!options.hasSolid) {
        // Only the points are replaced: triangles, uvs and counts still refer to the received
        // mesh, so both it and storage must outlive written.
        storage->points = std::move(points);
        written->points = storage->points.data();
        return 1;
    }
    if (!solidFromSurface(points.data(), received.pointCount, received.triangles, received.triangleCount,
                          options.solidDepth, storage, reason, received.uvs)) {
        *reason = "--solid: " + *reason;
        return 0;
    }
    if (!shapePointsFinite(storage->points))
        return shapeFailure(reason, "--solid: the base it gives lies beyond single precision");
    // From here the view points into storage alone, whose vectors must not change while it is in
    // use; the counts are of triples, so 36 floats are 12 points.
    written->points = storage->points.data();
    written->pointCount = storage->points.size() / 3;
    written->triangles = storage->triangles.data();
    written->triangleCount = storage->triangles.size() / 3;
    written->uvs = storage->uvs.empty() ? nullptr : storage->uvs.data();
    return 1;
}
