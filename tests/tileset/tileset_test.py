#!/usr/bin/env python3
"""Checks of the tileset picture: the committed assets/tiles.png is what
tools/make_tileset.py draws, every kind of tile the game draws has its cell,
and a tile on the ground (a tree) shows no black and comes as close to the
ground around it as its tint allows.

    python3 tileset_test.py SOURCE_DIR
"""

import os
import struct
import sys
import unittest
import zlib

SRC = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else ".")
sys.path.insert(0, os.path.join(SRC, "tools"))
import make_tileset as ts  # noqa: E402


def read_png(path):
    """Pixels of an 8-bit RGBA PNG without interlacing, as rows of tuples."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), "not 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 4 * width
    rows, prev = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for i in range(stride):
            a = cur[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                cur[i] = (cur[i] + a) & 255
            elif kind == 2:
                cur[i] = (cur[i] + b) & 255
            elif kind == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                cur[i] = (cur[i] + pred) & 255
        rows.append([tuple(cur[x:x + 4]) for x in range(0, stride, 4)])
        prev = cur
    return rows


def cell(img, col, row):
    return [[img[row * ts.CELL + y][col * ts.CELL + x] for x in range(ts.CELL)]
            for y in range(ts.CELL)]


def on_screen(px, tint):
    """A texel drawn with a tint over black, as the framebuffer holds it."""
    r, g, b = (ts.shown(v, t) for v, t in zip(px[:3], tint[:3]))
    a = px[3] / 255
    return tuple(round(v * a) for v in (r, g, b))


class TilesetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.committed = read_png(os.path.join(SRC, "assets", "tiles.png"))
        cls.drawn = ts.build_tileset()

    def test_committed_picture_is_what_the_script_draws(self):
        self.assertEqual(len(self.committed), ts.ROWS * ts.CELL)
        self.assertEqual(len(self.committed[0]), ts.COLUMNS * ts.CELL)
        self.assertTrue(self.committed == self.drawn,
                        "assets/tiles.png is out of date: run python3 tools/make_tileset.py")

    def test_every_kind_the_game_draws_has_its_cell(self):
        drawn = [(name, tile) for name, is_drawn, tile in ts.KINDS if is_drawn and tile]
        self.assertIn(("WALL", "tree_tile"), drawn)
        for name, tile in drawn:
            col_row, _ = ts.catalogue_tile(tile)
            texels = [px for line in cell(self.committed, *col_row) for px in line]
            self.assertTrue(any(px[3] > 0 for px in texels),
                            f"{name}: its cell {col_row} ({tile}) is empty in assets/tiles.png")

    def test_no_black_around_a_tile_on_the_ground(self):
        self.assertIn(ts.TREE_CELL, ts.OPAQUE)
        for col_row in ts.OPAQUE:
            for y, line in enumerate(cell(self.committed, *col_row)):
                for x, px in enumerate(line):
                    where = f"cell {col_row} texel ({x}, {y})"
                    self.assertEqual(px[3], 255, f"{where} is not opaque")
                    self.assertNotEqual(on_screen(px, ts.TINTS[col_row]), (0, 0, 0),
                                        f"{where} shows black")

    def test_background_is_the_ground_as_near_as_the_tint_allows(self):
        ground = cell(self.committed, *ts.GROUND_CELL)
        for col_row in ts.OPAQUE:
            tint = ts.TINTS[col_row]
            tile = cell(self.committed, *col_row)
            backdrop = 0
            for y in range(ts.CELL):
                for x in range(ts.CELL):
                    if ts.CELLS[col_row][y][x] != ".":
                        continue
                    backdrop += 1
                    want = on_screen(ground[y][x], ts.GROUND_TINT)
                    got = on_screen(tile[y][x], tint)
                    for c in range(3):
                        # The best any texel value can do for this channel under the tint.
                        best = min(abs(ts.shown(v, tint[c]) - want[c]) for v in range(256))
                        self.assertEqual(abs(got[c] - want[c]), best,
                                         f"cell {col_row} texel ({x}, {y}) channel {c}: "
                                         f"{got} beside ground {want}")
            if col_row == ts.TREE_CELL:
                self.assertGreater(backdrop, 40)


if __name__ == "__main__":
    unittest.main(verbosity=2)
