// The host's side of the two imports: the object import local that collects
// the layer, pivot, points, triangles, tags and surface a module hands over,
// and the image loader local with its image protocol that collects the pixel
// type, the size and the lines.
//
// Everything the module hands over is checked before it is kept: a polygon
// must be a FACE of three points this import created, a tag must name a
// polygon of this import, an image line must lie inside the size set before
// it. What breaks these rules is refused (the host answers none, or an error)
// and recorded as a fault of the module; nothing the module passes is trusted
// to index memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/lwhost.h"

enum { FAILURE_BUFFER_BYTES = 256 };  // the message buffer offered to the object import

struct ObjectCapture {
    std::vector<float> points;       // x, y, z per point, as received (left-handed, y up)
    std::vector<uint32_t> triangles; // three point indices per triangle, corners as received
    std::vector<std::string> tags;   // the distinct surface tag names given to polygons
    std::string surface;             // the surface's name, "" until one is made
    int layerCalls, pivotCalls, surfaceCalls, doneCalls;
    int polygonTags;                 // polTag calls accepted
    std::vector<std::string> faults; // what the module did wrong, in order
};

// A local that feeds capture; the failure buffer belongs to the caller and
// holds FAILURE_BUFFER_BYTES bytes for the module.
LWObjectImport makeObjectImportLocal(ObjectCapture* capture, const char* filename, char* failedBuf);

struct ImageCapture {
    int begun;                       // begin answered a protocol
    int pixelType;                   // LWIMTYP_*, 0 before begin
    int sized;                       // setSize called
    uint32_t width, height;
    std::vector<uint8_t> pixels;     // height rows of width pixels; row 0 is line 0, the top
    std::vector<uint8_t> lineSeen;   // 1 per line once sent
    uint32_t lines;                  // sendLine calls accepted
    int protocolDone, localDone;
    int doneResult;                  // what the protocol's done answered
    std::vector<std::string> faults;
    LWImageProtocol protocol;        // handed to the module by begin
};

// Bytes of one pixel of a host pixel type, 0 for a type the host does not know.
size_t imagePixelBytes(int pixelType);

// A local that feeds capture; the capture must stay where it is while the
// module runs (the protocol points into it).
LWImageLoaderLocal makeImageLoaderLocal(ImageCapture* capture, const char* filename);

// After the import: faults that only the whole picture shows (success without
// done, lines never sent).
void checkObjectComplete(ObjectCapture* capture, int result);
void checkImageComplete(ImageCapture* capture, int result);
