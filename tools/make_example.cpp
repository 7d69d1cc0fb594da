// Writes the bundled example map: synthetic terrain from the project's own
// generator, stored as an SRTM-style HGT tile (big-endian 16-bit metres). The
// file is named like a tile at 46 degrees north so that the importer gives it
// real-world sizes; the terrain itself is invented, not a survey.
//
//   make_example OUTPUT [SIDE] [SEED]
#include <cstdio>
#include <cstdlib>

#include "terrain_generator.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_example OUTPUT [SIDE] [SEED]\n");
        return 1;
    }
    TerrainRecipe recipe;
    recipe.width = recipe.height = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 301;
    recipe.seed = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 46;
    recipe.featureCells = 96.0f;
    std::vector<uint8_t> bytes = encodeHgt(generateTerrain(recipe));
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    size_t written = std::fwrite(bytes.data(), 1, bytes.size(), out);
    if (std::fclose(out) != 0 || written != bytes.size()) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
