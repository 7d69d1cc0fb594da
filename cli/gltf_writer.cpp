// glTF 2.0 files through tinygltf: one .glb, or a .gltf with its .bin beside
// it. See object_writers.h.
//
// One buffer holds, each from a 4-byte boundary: the positions, the point
// columns (the UV map, the normals), the corner indices as 32-bit unsigned
// integers, and (.glb only) the picture. tinygltf writes the JSON with sorted
// keys and its own shortest round-trip numbers, so the same mesh gives the
// same bytes on every system: no time, no address decides anything written.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>

#include "mesh_columns.h"
#include "object_writers.h"
#include "platform.h"

namespace {

const int GLTF_ARRAY_BUFFER = 34962;
const int GLTF_ELEMENT_ARRAY_BUFFER = 34963;

// tinygltf writes to a std::ostream: this one hands the bytes on to a sink.
// The sink's sticky failure flag is what the caller checks, since tinygltf
// does not look at the stream's state.
class SinkStreamBuffer : public std::streambuf {
public:
    explicit SinkStreamBuffer(ByteSink* sink) : sink_(sink) {}

protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        return sinkBytes(sink_, bytes, size_t(count)) ? count : 0;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return sinkBytes(sink_, &byte, 1) ? c : traits_type::eof();
    }

private:
    ByteSink* sink_;
};

// A relative reference as a URI: every byte but the unreserved ones and '/'
// as %XX, so that a name with blanks or accents stays one valid reference.
std::string uriOf(const std::string& relativePath) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string uri;
    for (unsigned char c : relativePath) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            uri += char(c);
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 15];
        }
    }
    return uri;
}

// Appends bytes to the one buffer as a view of their own; answers the view.
int addBufferView(tinygltf::Model* model, const uint8_t* bytes, size_t count, int target) {
    std::vector<unsigned char>& data = model->buffers[0].data;
    data.resize((data.size() + 3) / 4 * 4, 0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = data.size();
    view.byteLength = count;
    view.target = target;
    data.insert(data.end(), bytes, bytes + count);
    model->bufferViews.push_back(view);
    return int(model->bufferViews.size() - 1);
}

int addFloatAccessor(tinygltf::Model* model, const std::vector<float>& values, int width) {
    std::vector<uint8_t> bytes(4 * values.size());
    uint8_t* at = bytes.data();
    for (float value : values) at = putF32LE(at, value);
    tinygltf::Accessor accessor;
    accessor.bufferView = addBufferView(model, bytes.data(), bytes.size(), GLTF_ARRAY_BUFFER);
    accessor.byteOffset = 0;
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.count = values.size() / size_t(width);
    accessor.type = width == 2 ? TINYGLTF_TYPE_VEC2 : TINYGLTF_TYPE_VEC3;
    model->accessors.push_back(accessor);
    return int(model->accessors.size() - 1);
}

// POSITION, which glTF requires to carry its bounds.
int addPositions(tinygltf::Model* model, const MeshView& mesh) {
    std::vector<float> positions(3 * mesh.pointCount);
    for (size_t i = 0; i < mesh.pointCount; ++i) {
        if (!mesh.mapPoints || !mesh.georeference) {
            meshFilePoint(mesh, i, &positions[3 * i]);
            continue;
        }
        // Float32 near the root node's translation, which holds the rest.
        const double* offset = mesh.georeference->placeOffset;
        for (int k = 0; k < 3; ++k) positions[3 * i + k] = static_cast<float>(mesh.mapPoints[3 * i + k] - offset[k]);
    }
    const int accessor = addFloatAccessor(model, positions, 3);
    std::vector<double> low(positions.begin(), positions.begin() + 3), high = low;
    for (size_t i = 0; i < positions.size(); ++i) {
        low[i % 3] = std::min(low[i % 3], double(positions[i]));
        high[i % 3] = std::max(high[i % 3], double(positions[i]));
    }
    model->accessors[accessor].minValues = low;
    model->accessors[accessor].maxValues = high;
    return accessor;
}

int addIndices(tinygltf::Model* model, const MeshView& mesh) {
    std::vector<uint8_t> bytes(12 * mesh.triangleCount);
    uint8_t* at = bytes.data();
    for (size_t t = 0; t < mesh.triangleCount; ++t)
        for (int k = 0; k < 3; ++k) at = putU32LE(at, meshFileCorner(mesh, t, k));
    tinygltf::Accessor accessor;
    accessor.bufferView = addBufferView(model, bytes.data(), bytes.size(), GLTF_ELEMENT_ARRAY_BUFFER);
    accessor.byteOffset = 0;
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    accessor.count = 3 * mesh.triangleCount;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    model->accessors.push_back(accessor);
    return int(model->accessors.size() - 1);
}

// A matte material (terrain is no metal: glTF's default metallic factor is
// 1), with the picture as its base colour when there is one: embedded in
// the buffer, or named by its path relative to the file.
void addMaterial(tinygltf::Model* model, const MeshView& mesh, int embedPicture) {
    tinygltf::Material material;
    material.name = "terrain";
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    material.pbrMetallicRoughness.roughnessFactor = 1.0;
    if (mesh.texture) {
        tinygltf::Image image;
        image.name = "picture";
        if (embedPicture) {
            const std::string& bytes = mesh.texture->bytes;
            image.bufferView = addBufferView(model, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0);
            image.mimeType = mesh.texture->mimeType;
        } else {
            image.uri = uriOf(mesh.texture->relativePath);
        }
        model->images.push_back(image);
        tinygltf::Sampler sampler;
        sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
        sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
        // The map ends at its edges: nothing of the other side bleeds in.
        sampler.wrapS = sampler.wrapT = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
        model->samplers.push_back(sampler);
        tinygltf::Texture texture;
        texture.sampler = 0;
        texture.source = 0;
        model->textures.push_back(texture);
        material.pbrMetallicRoughness.baseColorTexture.index = 0;
    }
    model->materials.push_back(material);
}

// The root node's extras.georeference: where the mesh lies on the map.
tinygltf::Value georeferenceValue(const MeshGeoreference& g) {
    using Object = tinygltf::Value::Object;
    Object origin, scale, axes, georeference;
    origin["east"] = tinygltf::Value(g.originEast);
    origin["north"] = tinygltf::Value(g.originNorth);
    origin["elevation"] = g.hasElevation ? tinygltf::Value(g.originElevation) : tinygltf::Value();
    scale["east"] = tinygltf::Value(g.scaleEast);
    scale["north"] = tinygltf::Value(g.scaleNorth);
    scale["up"] = g.hasElevation ? tinygltf::Value(g.scaleUp) : tinygltf::Value();
    axes["east"] = tinygltf::Value(std::string(g.eastAxis));
    axes["north"] = tinygltf::Value(std::string(g.northAxis));
    axes["up"] = tinygltf::Value(std::string(g.upAxis));
    georeference["crs"] = g.system.empty() ? tinygltf::Value() : tinygltf::Value(g.system);
    georeference["wkt"] = g.wkt.empty() ? tinygltf::Value() : tinygltf::Value(g.wkt);
    georeference["mapUnit"] = tinygltf::Value(g.mapUnit);
    georeference["elevationUnit"] = g.hasElevation ? tinygltf::Value(std::string("metre")) : tinygltf::Value();
    georeference["origin"] = tinygltf::Value(origin);
    georeference["scale"] = tinygltf::Value(scale);
    georeference["axes"] = tinygltf::Value(axes);
    georeference["verticesInMapCoordinates"] = tinygltf::Value(g.placed != 0);
    Object extras;
    extras["georeference"] = tinygltf::Value(georeference);
    return tinygltf::Value(extras);
}

// A stop asked while the model is built in memory (a large mesh's takes a
// second): the build ends at its next step, and nothing is written.
struct BuildStopped {};

void stopIfAsked() {
    if (fileWritesStopped()) throw BuildStopped{};
}

void buildGltfModel(const MeshView& mesh, int embedPicture, const std::string& bufferUri, tinygltf::Model* model) {
    model->asset.version = "2.0";
    model->asset.generator = "Terravane";
    model->buffers.resize(1);
    model->buffers[0].uri = bufferUri;
    tinygltf::Node node;
    node.name = mesh.name;
    if (mesh.pointCount > 0 && mesh.triangleCount > 0) {
        tinygltf::Primitive primitive;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        primitive.attributes["POSITION"] = addPositions(model, mesh);
        stopIfAsked();
        for (MeshFileColumn& c : meshFileColumns(mesh)) {
            stopIfAsked();
            if (c.column->gltfFlipsV)
                for (size_t i = 1; i < c.values.size(); i += 2) c.values[i] = 1.0f - c.values[i];
            primitive.attributes[c.column->gltfAttribute] = addFloatAccessor(model, c.values, c.column->width);
        }
        stopIfAsked();
        primitive.indices = addIndices(model, mesh);
        stopIfAsked();
        addMaterial(model, mesh, embedPicture);
        primitive.material = 0;
        tinygltf::Mesh gltfMesh;
        gltfMesh.name = mesh.name;
        gltfMesh.primitives.push_back(primitive);
        model->meshes.push_back(gltfMesh);
        node.mesh = 0;
    }
    if (mesh.georeference) {
        node.extras = georeferenceValue(*mesh.georeference);
        if (mesh.georeference->placed) {
            const double* t = mesh.georeference->placeOffset;
            if (t[0] != 0.0 || t[1] != 0.0 || t[2] != 0.0) node.translation = {t[0], t[1], t[2]};
        }
    }
    model->nodes.push_back(node);
    tinygltf::Scene scene;
    scene.nodes.push_back(0);
    model->scenes.push_back(scene);
    model->defaultScene = 0;
}

int gltfFailure(std::string* reason, const std::string& why) {
    *reason = why;
    return 0;
}

// tinygltf writes a .gltf and its .bin with plain streams and does not look
// at their state: a written file must hold all it should.
int gltfFilesComplete(const std::string& jsonPath, const std::string& bin, size_t binBytes) {
    std::error_code error;
    if (std::filesystem::file_size(std::filesystem::u8path(bin), error) != binBytes || error) return 0;
    std::FILE* file = std::fopen(jsonPath.c_str(), "rb");
    if (!file) return 0;
    char tail[2] = {};
    const int ends = std::fseek(file, -2, SEEK_END) == 0 && std::fread(tail, 1, 2, file) == 2;
    std::fclose(file);
    return ends && tail[0] == '}' && tail[1] == '\n';
}

}  // namespace

int writeMeshGlb(ByteSink* sink, const MeshView& mesh) {
    if (mesh.pointCount > UINT32_MAX || 3 * uint64_t(mesh.triangleCount) > UINT32_MAX) return 0;
    try {
        tinygltf::Model model;
        buildGltfModel(mesh, 1, "", &model);
        // The JSON part is a few hundred bytes beside the buffer.
        announceFileBytes(model.buffers[0].data.size() + 2048, 1);
        SinkStreamBuffer buffer(sink);
        std::ostream stream(&buffer);
        tinygltf::TinyGLTF gltf;
        return gltf.WriteGltfSceneToStream(&model, stream, false, true) && !sink->failed;
    } catch (const BuildStopped&) {
        return 0;  // the sink's caller says "interrupted"
    } catch (const std::exception&) {
        // A name that is no UTF-8 cannot be JSON text; or memory ran out.
        return 0;
    }
}

// tinygltf writes both files itself: into a new folder beside the output,
// from which the .bin, then the .gltf replace what was there once both were
// written whole. A failure leaves the earlier files as they were.
int writeMeshGltfFiles(const std::string& path, const MeshView& mesh, std::string* reason) {
    if (mesh.pointCount > UINT32_MAX || 3 * uint64_t(mesh.triangleCount) > UINT32_MAX)
        return gltfFailure(reason, "cannot be written in this format");
    const std::string target = outputTarget(path);
    if (!isAbsentOrRegularFile(target))
        return gltfFailure(reason, "a .gltf comes with a .bin beside it: it is written to files only");
    const size_t nameStart = fileNameStart(target);
    const std::string name = target.substr(nameStart);
    const std::string binName = name.substr(0, name.rfind('.')) + ".bin";
    const std::string bin = target.substr(0, nameStart) + binName;
    const std::string folder = target + ".partial-" + std::to_string(processIdentifier());
    // The folder and both files inside it, held for the signal handlers.
    // tinygltf writes the .bin under its URI as it stands, escapes and all.
    const std::string binUri = uriOf(binName);
    const std::string newJson = folder + "/" + name, newBin = folder + "/" + binUri;
    const int held[3] = {holdPartialOutput(folder, 1), holdPartialOutput(newJson, 0), holdPartialOutput(newBin, 0)};
    std::error_code error;
    int written = 0;
    if (!std::filesystem::create_directory(std::filesystem::u8path(folder), error)) {
        *reason = "cannot be created: " + (error ? error.message() : folder + " is in the way");
        for (int slot : held) releasePartialOutput(slot);
        return 0;
    }
    try {
        tinygltf::Model model;
        buildGltfModel(mesh, 0, binUri, &model);
        const size_t binBytes = model.buffers[0].data.size();
        tinygltf::TinyGLTF gltf;
        if (!gltf.WriteGltfSceneToFile(&model, newJson, false, false, true, false) ||
            !gltfFilesComplete(newJson, newBin, binBytes)) {
            *reason = "cannot be written (is the disk full?)";
        } else if (fileWritesStopped()) {
            *reason = "interrupted";
        } else if (!replaceFile(newBin, bin, reason)) {
            *reason = "cannot replace " + bin + ": " + *reason;
        } else if (!replaceFile(newJson, target, reason)) {
            *reason = "cannot replace the earlier file: " + *reason;
        } else {
            written = 1;
        }
    } catch (const BuildStopped&) {
        *reason = "interrupted";
    } catch (const std::exception&) {
        *reason = "cannot be written in this format";
    }
    std::filesystem::remove_all(std::filesystem::u8path(folder), error);
    for (int slot : held) releasePartialOutput(slot);
    return written;
}
