// The picture --texture drapes over a mesh: read once, before the module is
// loaded, known by its first bytes, and named as the mesh file will name it.
// See texture.h.
#include "texture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Relative names in a material library or a glTF use '/', on every system,
// and UTF-8 as every name here does (on Windows a plain string would be in
// the code page).
std::string relativeName(const std::filesystem::path& path) { return path.generic_u8string(); }

int textureFailure(std::string* reason, const std::string& why) {
    *reason = why;
    return 0;
}

int takesTexture(const MeshFileFormatInfo& row) { return row.takesTexture; }

}  // namespace

int readMeshTexture(const std::string& picture, const std::string& meshPath, MeshTexture* texture,
                    std::string* reason) {
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::u8path(picture), error)) return textureFailure(reason, "cannot be read: it is a folder");
    std::FILE* file = std::fopen(picture.c_str(), "rb");
    if (!file) return textureFailure(reason, "cannot be read: " + std::string(std::strerror(errno)));
    texture->bytes.clear();
    char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) texture->bytes.append(block, got);
    const int readError = std::ferror(file);
    std::fclose(file);
    if (readError) return textureFailure(reason, "cannot be read");
    static const char PNG[] = "\x89PNG\r\n\x1a\n";
    static const char JPEG[] = "\xff\xd8\xff";
    if (texture->bytes.compare(0, 8, PNG, 8) == 0) {
        texture->mimeType = "image/png";
    } else if (texture->bytes.compare(0, 3, JPEG, 3) == 0) {
        texture->mimeType = "image/jpeg";
    } else {
        return textureFailure(reason, "is not a PNG or JPEG picture");
    }
    texture->picture = picture;
    // Relative to the folder the mesh file lies in, as both are named (links
    // are not followed): a picture beside the file is just its name.
    const std::filesystem::path meshFolder =
        std::filesystem::absolute(std::filesystem::u8path(meshPath), error).parent_path().lexically_normal();
    const std::filesystem::path image = std::filesystem::absolute(std::filesystem::u8path(picture), error).lexically_normal();
    if (error) return textureFailure(reason, "cannot be placed relative to " + meshPath + ": " + error.message());
    std::filesystem::path relative = image.lexically_relative(meshFolder);
    texture->relativePath = relativeName(relative.empty() ? image : relative);
    return 1;
}

int prepareMeshTexture(const std::string& picture, const std::string& output, MeshFileFormat format,
                       MeshTexture* texture, std::string* reason) {
    if (picture.empty()) return 1;
    if (!meshFileFormatInfo(format)->takesTexture) {
        *reason = "--texture: " + output + " cannot carry a picture; use " + meshFileEndings(takesTexture);
        return 0;
    }
    std::string why;
    if (!readMeshTexture(picture, output, texture, &why)) {
        *reason = "--texture " + picture + ": " + why;
        return 0;
    }
    return 1;
}
