// Draws the game's icon from its own tileset at build time: the tree cell as the game draws
// it, its texels times the tree's tint, scaled up without smoothing to each icon size.
//   quon-make-icon TILESET OUT_DIR SIZE...   writes OUT_DIR/SIZExSIZE/apps/quon-game.png
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stb_image.h"
#include "stb_image_write.h"
#include "tiles/tile.h"

namespace {

// Returns the exit status, so main can report and stop in one statement.
int fail(const std::string &what) {
    std::fprintf(stderr, "quon-make-icon: %s\n", what.c_str());
    return 1;
}

// Makes parents first: "a/b/c" makes "a", "a/b", then the whole path. The search starts at 1 so
// that a leading slash gives no empty name. Results of mkdir are ignored, as a directory may
// already exist; one that could not be made shows up when the PNG is written.
void make_dirs(const std::string &path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4) return fail("usage: quon-make-icon TILESET OUT_DIR SIZE...");
    int width = 0, height = 0, channels = 0;
    // The final 4 has stb_image convert to RGBA, which the four-byte steps below rely on.
    unsigned char *sheet = stbi_load(argv[1], &width, &height, &channels, 4);
    if (sheet == nullptr) return fail(std::string(argv[1]) + ": " + stbi_failure_reason());
    const int cell_x = static_cast<int>(tree_tile.atlas_x) * TILE_SIZE;
    const int cell_y = static_cast<int>(tree_tile.atlas_y) * TILE_SIZE;
    // Keeps the copy loop from reading past the sheet's right or bottom edge.
    if (cell_x + TILE_SIZE > width || cell_y + TILE_SIZE > height)
        return fail(std::string(argv[1]) + ": no tree cell in the tileset");

    const unsigned char tint[4] = {tree_tile.tint.r, tree_tile.tint.g, tree_tile.tint.b,
                                   tree_tile.tint.a};
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        // atoi gives 0 for text without a number, which is refused here too. A whole multiple
        // makes scale at least 1 and every texel an equal square.
        if (size < TILE_SIZE || size % TILE_SIZE != 0)
            return fail(std::string("size ") + argv[i] + " is not a multiple of the cell");
        const int scale = size / TILE_SIZE;
        std::vector<unsigned char> icon(static_cast<std::size_t>(size) * size * 4);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Integer division repeats texels: at scale 3, columns 0 to 2 read texel 0 and
                // columns 3 to 5 texel 1.
                const unsigned char *texel =
                    sheet + ((cell_y + y / scale) * width + cell_x + x / scale) * 4;
                unsigned char *out = &icon[(static_cast<std::size_t>(y) * size + x) * 4];
                // The product is an int, so it cannot overflow before the division: 200 under tint
                // 128 gives 25600 / 255 = 100.
                for (int c = 0; c < 4; ++c)
                    out[c] = static_cast<unsigned char>(texel[c] * tint[c] / 255);
            }
        const std::string dir = std::string(argv[2]) + "/" + argv[i] + "x" + argv[i] + "/apps";
        make_dirs(dir);
        const std::string path = dir + "/quon-game.png";
        if (stbi_write_png(path.c_str(), size, size, 4, icon.data(), size * 4) == 0)
            return fail(path + ": cannot write");
    }
    stbi_image_free(sheet);
    return 0;
}
