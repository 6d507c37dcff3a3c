#!/usr/bin/env python3
"""Generate assets/tiles.png, the game's tileset.

The picture is 28 x 3 cells of 16 x 16 pixels. Only the cells the game
draws are filled; everything else stays fully transparent. The sprites
are drawn in greys and white because the game tints every texel, so the
lightness here becomes the shading of the tinted colour.

Which cells there are comes from the game: every row of TILE_KINDS in
game/tiles/tile_kinds.h that is drawn and names a tile gets that tile's
cell (from game/tiles/tile.h), drawn from the picture SPRITES holds under
the kind's name, and the player's sprite is added.

A tile replaces the ground tile it stands on, so every cell but the
ground's is opaque: around its sprite it holds the ground's own pattern,
in colours chosen so that under the tile's tint they come as close to the
tinted ground as that tint allows. No black shows around a tree.

Usage (from the repository root):
    python3 tools/make_tileset.py [--preview PATH]

--preview also writes a 3x zoomed picture of the used cells with the
game's tints applied on black, for a quick look.
"""

import argparse
import os
import re
import struct
import zlib

CELL = 16
COLUMNS = 28
ROWS = 3

# Shades shared by the sprites. '.' is transparent.
PALETTE = {
    ".": (0, 0, 0, 0),
    "W": (255, 255, 255, 255),
    "L": (225, 225, 225, 255),
    "M": (190, 190, 190, 255),
    "D": (150, 150, 150, 255),
    "E": (115, 115, 115, 255),
    "K": (75, 75, 75, 255),
}

# Round canopy lit from the top left, outlined so it stands out on the
# ground, over a short trunk with a shadow on its right. Its '.' texels are
# filled with the ground behind it (tree_background).
TREE = [
    ".....KKKKKK.....",
    "...KKLWWLLMKK...",
    "..KLWWLLLMMMDK..",
    ".KLWWLLLLMMMMDK.",
    ".KLWLLLLMMMMDDK.",
    "KLLLLLMEEMMMDDEK",
    "KLLEEMLLLMDEEDEK",
    "KMLLLEMLMMMDDDEK",
    "KMMMMMMMMDDEEDEK",
    ".KMEEMMDEEDDDEK.",
    ".KDMMDEEDDDEEEK.",
    "..KKEEEKKEEEKK..",
    "....KKKMDEKK....",
    "......KMDEK.....",
    ".....KMMDEEK....",
    "....KKKKKKKK....",
]

# Bright soil with a sparse scatter of darker grains; the very dark
# ground tint turns it into a faintly textured floor. Grains avoid
# clustering at the edges so neighbouring tiles repeat without seams.
GROUND = [
    "WWWWWWWWLWWWWWWW",
    "WWMWWWWWWWWWWDWW",
    "WWWWWWLWWWWWWWWW",
    "WWWWWWWWWWWMWWWW",
    "WLWWWWWWWWWWWWWW",
    "WWWWWDWWWWWWWWLW",
    "WWWWWWWWWLWWWWWW",
    "WWWMWWWWWWWWWWWW",
    "WWWWWWWWWWWWDWWW",
    "WWWWWWWLWWWWWWWW",
    "WDWWWWWWWWWWWWWW",
    "WWWWWWWWWWMWWWWW",
    "WWWWLWWWWWWWWWWW",
    "WWWWWWWWDWWWWWLW",
    "WWMWWWWWWWWWWWWW",
    "WWWWWWWWWWWLWWWW",
]

# Little front-facing figure: dark hair, face with eyes, light shirt with
# arms held apart from it, hands, darker trousers and shoes.
PERSON = [
    "......KKKK......",
    ".....KEEEEK.....",
    "....KEEEEEEK....",
    "....KEWWWWEK....",
    "....KWKWWKWK....",
    "....KWWWWWWK....",
    ".....KWWWWK.....",
    "...KKKLLLLKKK...",
    "..KLKLLLLLMKMK..",
    "..KLKLLLLMMKMK..",
    "..KLKLLLMMMKMK..",
    "..KWKDDDDDDKWK..",
    "...KKDDDDEEKK...",
    ".....KDEKDEK....",
    ".....KDEKDEK....",
    ".....KKK.KKK....",
]


# The picture of each kind of tile the game draws, by the kind's name in
# TILE_KINDS.
SPRITES = {
    "WALL": TREE,
    "FOLIAGE": GROUND,
}

TILES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                         "..", "game", "tiles")


def read_header(name):
    with open(os.path.join(TILES_DIR, name), encoding="utf-8") as f:
        return f.read()


def catalogue_tile(name):
    """The cell and tint of a tile of the game's catalogue in game/tiles/tile.h
    (tree_tile, nothing_tile), read from there so they are written down once."""
    m = re.search(r"Tile " + name + r" = \{(-?\d+), (-?\d+), \{(\d+), (\d+), (\d+), (\d+)\}",
                  read_header("tile.h"))
    if m is None:
        raise SystemExit(f"game/tiles/tile.h: no {name} in the form this script reads")
    v = [int(g) for g in m.groups()]
    return (v[0], v[1]), tuple(v[2:])


KIND_ROW = re.compile(
    r'\{(\w+),\s*"(\w+)",\s*(true|false),\s*(true|false),\s*(true|false),\s*'
    r'\{[^}]*\},\s*"[^"]*",\s*"[^"]*",\s*(nullptr|&\w+)\},')


def tile_kinds():
    """The rows of TILE_KINDS in game/tiles/tile_kinds.h, in type order, as
    (name, drawn, tile): tile is the name of the row's tile in tile.h, or None."""
    text = read_header("tile_kinds.h")
    m = re.search(r"TILE_KINDS\[\] = \{\n(.*?)\n\};", text, re.S)
    if m is None:
        raise SystemExit("game/tiles/tile_kinds.h: no TILE_KINDS table this script reads")
    kinds = []
    for line in m.group(1).splitlines():
        line = line.strip()
        if not line or line.startswith("//"):
            continue
        row = KIND_ROW.fullmatch(line)
        if row is None:
            raise SystemExit(f"game/tiles/tile_kinds.h: a row this script cannot read: {line}")
        _, name, _, _, drawn, tile = row.groups()
        kinds.append((name, drawn == "true", None if tile == "nullptr" else tile[1:]))
    return kinds


KINDS = tile_kinds()
# The tile the generator fills every chunk with (game/world/generator.cpp): the
# ground every other tile stands on.
GROUND_TILE = "nothing_tile"


def kind_cells():
    """The cell, tint and picture of every drawn kind that has a tile, by name."""
    cells = {}
    for name, drawn, tile in KINDS:
        if not drawn or tile is None:
            continue
        if name not in SPRITES:
            raise SystemExit(f"the kind {name} is drawn: give it a picture in SPRITES "
                             "(tools/make_tileset.py)")
        cell, tint = catalogue_tile(tile)
        cells[name] = (cell, tint, SPRITES[name], tile == GROUND_TILE)
    return cells


KIND_CELLS = kind_cells()
GROUND_KIND = next(name for name, (_, _, _, ground) in KIND_CELLS.items() if ground)
TREE_CELL, TREE_TINT = KIND_CELLS["WALL"][:2]
GROUND_CELL, GROUND_TINT = KIND_CELLS[GROUND_KIND][:2]
# The player's sprite and tint (DARKBLUE), as game/player/player_draw.cpp draws it.
PERSON_CELL, PERSON_TINT = (27, 0), (0, 82, 172, 255)

# (column, row) -> pixel map
CELLS = {cell: picture for cell, _, picture, _ in KIND_CELLS.values()}
CELLS[PERSON_CELL] = PERSON

# Tints the game draws these cells with.
TINTS = {cell: tint for cell, tint, _, _ in KIND_CELLS.values()}
TINTS[PERSON_CELL] = PERSON_TINT

# The cells that stand in for the ground: every tile's but the ground's own.
OPAQUE = {cell for cell, _, _, ground in KIND_CELLS.values() if not ground}


def shown(texel, tint):
    """One channel of a texel times a tint, as the 8-bit framebuffer holds it."""
    return round(texel * tint / 255)


def closest_texel(target, tint):
    """The texel value that shows closest to target under tint."""
    return min(range(256), key=lambda v: (abs(shown(v, tint) - target),
                                          abs(v * tint / 255 - target)))


def ground_behind(x, y, tint):
    """The texel behind a tile's sprite at (x, y): the ground texel there, as
    seen through the ground's tint, matched as well as the tile's tint allows."""
    ground = PALETTE[SPRITES[GROUND_KIND][y][x]]
    return tuple(closest_texel(shown(ground[c], GROUND_TINT[c]), tint[c])
                 for c in range(3)) + (255,)


def blank(width, height):
    return [[(0, 0, 0, 0)] * width for _ in range(height)]


def check_map(name, rows):
    if len(rows) != CELL or any(len(r) != CELL for r in rows):
        raise SystemExit(f"{name}: pixel map must be {CELL}x{CELL}")
    for r in rows:
        for ch in r:
            if ch not in PALETTE:
                raise SystemExit(f"{name}: unknown palette key {ch!r}")


def build_tileset():
    img = blank(COLUMNS * CELL, ROWS * CELL)
    for (col, row), rows in CELLS.items():
        check_map(f"cell ({col}, {row})", rows)
        for y, line in enumerate(rows):
            for x, ch in enumerate(line):
                px = PALETTE[ch]
                if (col, row) in OPAQUE and ch == ".":
                    px = ground_behind(x, y, TINTS[(col, row)])
                img[row * CELL + y][col * CELL + x] = px
    return img


def write_png(path, img):
    height = len(img)
    width = len(img[0])
    raw = bytearray()
    for line in img:
        raw.append(0)  # filter type 0 (none) on every scanline
        for px in line:
            raw.extend(px)

    def chunk(kind, data):
        body = kind + data
        return (struct.pack(">I", len(data)) + body
                + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))

    # 8-bit depth, colour type 6 (RGBA), default compression/filter, no interlace
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", ihdr)
           + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
           + chunk(b"IEND", b""))
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def tinted(img, col, row, x, y, tint):
    r, g, b, a = img[row * CELL + y][col * CELL + x]
    return tuple(shown(v, t) for v, t in zip((r, g, b, a), tint))


def over_black(px):
    r, g, b, a = px
    return (r * a // 255, g * a // 255, b * a // 255, 255)


def build_preview(img, zoom=3):
    # The three cells side by side, then a small scene: a patch of ground
    # with a tree and the person in it, as the game lays them out.
    order = [cell for cell, _, _, _ in KIND_CELLS.values()] + [PERSON_CELL]
    gap = 1
    scene_w, scene_h = 5, 3
    width = max(len(order) * (CELL + gap) + gap, scene_w * CELL + 2 * gap)
    height = gap + CELL + gap + scene_h * CELL + gap
    out = [[(0, 0, 0, 255)] * width for _ in range(height)]

    for i, (col, row) in enumerate(order):
        ox, oy = gap + i * (CELL + gap), gap
        for y in range(CELL):
            for x in range(CELL):
                out[oy + y][ox + x] = over_black(
                    tinted(img, col, row, x, y, TINTS[(col, row)]))

    sy = gap + CELL + gap
    # A tree tile replaces the ground tile; the player is drawn over
    # whatever tile it stands on.
    for ty in range(scene_h):
        for tx in range(scene_w):
            cells = [TREE_CELL] if (tx, ty) == (1, 1) else [GROUND_CELL]
            if (tx, ty) == (3, 1):
                cells.append(PERSON_CELL)
            for y in range(CELL):
                for x in range(CELL):
                    dst = (0, 0, 0)
                    for col, row in cells:
                        r, g, b, a = tinted(img, col, row, x, y,
                                            TINTS[(col, row)])
                        dst = tuple((c * a + d * (255 - a)) // 255
                                    for c, d in zip((r, g, b), dst))
                    out[sy + ty * CELL + y][gap + tx * CELL + x] = dst + (255,)

    return [[px for px in line for _ in range(zoom)]
            for line in out for _ in range(zoom)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default="assets/tiles.png")
    parser.add_argument("--preview", metavar="PATH",
                        help="also write a zoomed, tinted preview here")
    args = parser.parse_args()

    img = build_tileset()
    write_png(args.output, img)
    if args.preview:
        write_png(args.preview, build_preview(img))


if __name__ == "__main__":
    main()
