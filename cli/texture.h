// The picture --texture drapes over a mesh with its UV map: checked and read
// before the module is loaded, so that a picture the output cannot carry is
// a usage error that costs no import.
#pragma once

#include <string>

#include "object_writers.h"

// Reads a picture for --texture and names it relative to the folder of the
// mesh file at meshPath. Answers 0 with the reason when it cannot be read or
// is not a PNG or JPEG (known by its first bytes, not its name).
int readMeshTexture(const std::string& picture, const std::string& meshPath, MeshTexture* texture,
                    std::string* reason);

// A picture to drape (none when picture is empty) is checked before the
// module is loaded: a format that cannot carry it, a missing file and one
// that is no PNG or JPEG are usage errors, as a wrong ending is.
int prepareMeshTexture(const std::string& picture, const std::string& output, MeshFileFormat format,
                       MeshTexture* texture, std::string* reason);
