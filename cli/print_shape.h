// What the command-line host makes of a received mesh before writing it, for
// people who print their terrain: heights exaggerated, the whole model
// fitted to a size in millimetres, the surface closed into a solid, and the
// file's up axis (z for STL, as slicers take it; y for the other formats).
//
// The steps run in that order, in the host's frame: heights are multiplied
// about the lowest point, so the lowest point stays where it is; the fit
// scales every axis about the origin (the module centres the map there) so
// that the longer of the x and z extents becomes the size asked for; the
// base of the solid lies its depth below the lowest point after both, so the
// depth is in the output's units. Without any of them the received mesh is
// written as it is, point for point.
#pragma once

#include <string>

#include "object_writers.h"
#include "solid.h"

struct ShapeOptions {
    int hasSolid;
    float solidDepth;        // with hasSolid: the base's depth below the lowest point, above 0
    int hasFit;
    double fitMillimetres;   // with hasFit: the longest horizontal side, above 0
    double exaggeration;     // heights multiplied about the lowest point; 1 leaves them
    int hasUp;
    MeshUp up;               // with hasUp: the file's up axis; otherwise the format's own
};

ShapeOptions shapeOptionsNone();

// The up axis a file of this format gets: the one asked for, else the
// format's own from the table of formats (z for STL, y for the others).
MeshUp shapeUpFor(MeshFileFormat format, const ShapeOptions& options);

// Sets written to the mesh the file gets: received itself (only its up axis
// set) when nothing is to be shaped, else the shaped mesh, kept in storage.
// Answers 1, or 0 with the reason.
int shapeMeshForFile(const MeshView& received, MeshFileFormat format, const ShapeOptions& options,
                     SolidMesh* storage, MeshView* written, std::string* reason);

// Exaggeration and fit, in place on x, y, z triples. Answers 1, or 0 with the
// reason (nothing to fit, or heights beyond single precision).
int shapePoints(std::vector<float>* points, const ShapeOptions& options, std::string* reason);
