// The host's object import local and image loader local. See host_import.h.
//
// Identifiers handed to the module are the index plus one, so none is ever
// zero and any value can be checked against what this import created.
// An image is held in memory whole; its size is limited to IMAGE_BYTES_LIMIT.
#include "host_import.h"

#include <cstring>
#include <new>

namespace {

const uint64_t IMAGE_BYTES_LIMIT = uint64_t(1) << 32;

void* identifierFor(size_t index) { return reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1); }

// The index an identifier stands for, or -1 when it is none of count.
int64_t indexOf(const void* identifier, size_t count) {
    uintptr_t value = reinterpret_cast<uintptr_t>(identifier);
    if (value == 0 || value > count) return -1;
    return static_cast<int64_t>(value - 1);
}

ObjectCapture* objectCapture(void* data) { return static_cast<ObjectCapture*>(data); }

// ---- object import local --------------------------------------------------------

void objectDone(void* data) { objectCapture(data)->doneCalls++; }

void objectLayer(void* data, int16_t, const char*) { objectCapture(data)->layerCalls++; }

void objectPivot(void* data, const LWFVector) { objectCapture(data)->pivotCalls++; }

LWPntID objectPoint(void* data, const LWFVector position) {
    ObjectCapture* capture = objectCapture(data);
    if (!position) {
        capture->faults.push_back("a point without a position");
        return nullptr;
    }
    try {
        capture->points.insert(capture->points.end(), position, position + 3);
    } catch (const std::bad_alloc&) {
        capture->faults.push_back("more points than this host's memory holds");
        return nullptr;
    }
    return identifierFor(capture->points.size() / 3 - 1);
}

std::string fourCharacters(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

LWPolID objectPolygon(void* data, uint32_t type, int32_t, int32_t numPoints, const LWPntID* points) {
    ObjectCapture* capture = objectCapture(data);
    if (type != LWPOLTYPE_FACE) {
        capture->faults.push_back("a polygon of type " + fourCharacters(type) + " (this host takes FACE)");
        return nullptr;
    }
    if (numPoints != 3 || !points) {
        capture->faults.push_back("a polygon of " + std::to_string(numPoints) + " points (this host takes triangles)");
        return nullptr;
    }
    uint32_t corners[3];
    for (int k = 0; k < 3; ++k) {
        int64_t index = indexOf(points[k], capture->points.size() / 3);
        if (index < 0) {
            capture->faults.push_back("polygon " + std::to_string(capture->triangles.size() / 3) +
                                      " names a point this import never created");
            return nullptr;
        }
        corners[k] = static_cast<uint32_t>(index);
    }
    try {
        capture->triangles.insert(capture->triangles.end(), corners, corners + 3);
    } catch (const std::bad_alloc&) {
        capture->faults.push_back("more polygons than this host's memory holds");
        return nullptr;
    }
    return identifierFor(capture->triangles.size() / 3 - 1);
}

void objectPolTag(void* data, LWPolID polygon, uint32_t tagType, const char* tag) {
    ObjectCapture* capture = objectCapture(data);
    if (indexOf(polygon, capture->triangles.size() / 3) < 0) {
        capture->faults.push_back("a tag for a polygon this import never created");
        return;
    }
    if (tagType != LWPTAG_SURF || !tag) {
        capture->faults.push_back("a polygon tag of type " + fourCharacters(tagType) + " (expected SURF with a name)");
        return;
    }
    capture->polygonTags++;
    for (const std::string& known : capture->tags)
        if (known == tag) return;
    capture->tags.push_back(tag);
}

void objectSurface(void* data, const char* base, const char*, int32_t, const void*, int32_t) {
    ObjectCapture* capture = objectCapture(data);
    capture->surfaceCalls++;
    if (!base) {
        capture->faults.push_back("a surface without a name");
        return;
    }
    capture->surface = base;
}

// ---- image loader local and protocol ---------------------------------------------

ImageCapture* imageCapture(void* data) { return static_cast<ImageCapture*>(data); }

void imageSetSize(void* data, int width, int height) {
    ImageCapture* capture = imageCapture(data);
    if (capture->sized) {
        capture->faults.push_back("a second setSize");
        return;
    }
    uint64_t bytes = imagePixelBytes(capture->pixelType);
    if (width <= 0 || height <= 0 ||
        bytes * static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > IMAGE_BYTES_LIMIT) {
        capture->faults.push_back("an image size of " + std::to_string(width) + " x " + std::to_string(height));
        return;
    }
    bytes *= static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    try {
        capture->pixels.assign(static_cast<size_t>(bytes), 0);
        capture->lineSeen.assign(static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        capture->faults.push_back("an image too large for this host's memory");
        return;
    }
    capture->width = static_cast<uint32_t>(width);
    capture->height = static_cast<uint32_t>(height);
    capture->sized = 1;
}

int imageSendLine(void* data, int lineNumber, const void* pixels) {
    ImageCapture* capture = imageCapture(data);
    if (!capture->sized) {
        capture->faults.push_back("a line before the image's size");
        return IPSTAT_FAILED;
    }
    if (lineNumber < 0 || static_cast<uint32_t>(lineNumber) >= capture->height) {
        capture->faults.push_back("line " + std::to_string(lineNumber) + " of an image of " +
                                  std::to_string(capture->height) + " lines");
        return IPSTAT_FAILED;
    }
    if (!pixels) {
        capture->faults.push_back("line " + std::to_string(lineNumber) + " without pixels");
        return IPSTAT_FAILED;
    }
    size_t rowBytes = imagePixelBytes(capture->pixelType) * capture->width;
    std::memcpy(capture->pixels.data() + rowBytes * static_cast<size_t>(lineNumber), pixels, rowBytes);
    capture->lineSeen[static_cast<size_t>(lineNumber)] = 1;
    capture->lines++;
    return IPSTAT_OK;
}

int imageProtocolDone(void* data, int error) {
    ImageCapture* capture = imageCapture(data);
    capture->protocolDone++;
    capture->doneResult = (error == 0 && capture->faults.empty()) ? IPSTAT_OK : IPSTAT_FAILED;
    return capture->doneResult;
}

LWImageProtocol* imageBegin(void* data, int pixelType) {
    ImageCapture* capture = imageCapture(data);
    if (capture->begun) {
        capture->faults.push_back("a second begin");
        return nullptr;
    }
    if (imagePixelBytes(pixelType) == 0) {
        capture->faults.push_back("an image of pixel type " + std::to_string(pixelType));
        return nullptr;
    }
    capture->begun = 1;
    capture->pixelType = pixelType;
    capture->protocol = LWImageProtocol{capture, imageSetSize, imageSendLine, imageProtocolDone};
    return &capture->protocol;
}

void imageLocalDone(void* data, LWImageProtocol* protocol) {
    ImageCapture* capture = imageCapture(data);
    capture->localDone++;
    if (!capture->begun || protocol != &capture->protocol)
        capture->faults.push_back("done with a protocol this import never began");
}

}  // namespace

LWObjectImport makeObjectImportLocal(ObjectCapture* capture, const char* filename, char* failedBuf) {
    LWObjectImport local{};
    local.result = -1;  // a module that answers nothing is told apart from every result code
    local.filename = filename;
    local.failedBuf = failedBuf;
    local.failedLen = FAILURE_BUFFER_BYTES;
    local.data = capture;
    local.done = objectDone;
    local.layer = objectLayer;
    local.pivot = objectPivot;
    local.point = objectPoint;
    local.polygon = objectPolygon;
    local.polTag = objectPolTag;
    local.surface = objectSurface;
    return local;
}

size_t imagePixelBytes(int pixelType) {
    switch (pixelType) {
        case LWIMTYP_GREY8: return 1;
        case LWIMTYP_GREYFP: return 4;
        case LWIMTYP_RGBFP: return 12;
        case LWIMTYP_RGBA32: return 4;
    }
    return 0;
}

LWImageLoaderLocal makeImageLoaderLocal(ImageCapture* capture, const char* filename) {
    LWImageLoaderLocal local{};
    local.priv_data = capture;
    local.result = -1;
    local.filename = filename;
    local.begin = imageBegin;
    local.done = imageLocalDone;
    return local;
}

void checkObjectComplete(ObjectCapture* capture, int result) {
    if (result != IPSTAT_OK) return;
    if (capture->doneCalls != 1)
        capture->faults.push_back("success with done called " + std::to_string(capture->doneCalls) + " times");
}

void checkImageComplete(ImageCapture* capture, int result) {
    if (result != IPSTAT_OK) return;
    if (!capture->sized) {
        capture->faults.push_back("success without an image size");
        return;
    }
    for (uint32_t line = 0; line < capture->height; ++line) {
        if (!capture->lineSeen[line]) {
            capture->faults.push_back("success with line " + std::to_string(line) + " never sent");
            return;
        }
    }
    if (capture->localDone != 1)
        capture->faults.push_back("success with the local's done called " + std::to_string(capture->localDone) +
                                  " times");
}
