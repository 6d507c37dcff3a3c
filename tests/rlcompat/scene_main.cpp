// Helper program for the layer's cross-process tests, one scenario per mode:
//   keys               count key states per frame until Escape, then print the counts
//   camera DIR         draw the camera scene until closed (the screen is captured meanwhile)
//   check-camera PPM   check a binary PPM capture of the camera scene
//   field DIR          draw the tile field until closed; prints the quads culled in a frame
//   open               draw a frame, then open a window and return 0 (used with no display)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "raylib.h"
#include "rlcompat_debug.h"
#include "scene.h"

namespace {

int run_keys() {
    InitWindow(640, 360, "rlcompat keys test");
    SetTargetFPS(10);
    int frames = 0, a_pressed = 0, a_down = 0, space_pressed = 0, space_down = 0;
    int w_pressed = 0, w_down = 0;
    while (!WindowShouldClose() && frames < 400) {
        BeginDrawing();
        ClearBackground(DARKBLUE);
        EndDrawing();
        ++frames;
        a_pressed += IsKeyPressed(KEY_A);
        a_down += IsKeyDown(KEY_A);
        space_pressed += IsKeyPressed(KEY_SPACE);
        space_down += IsKeyDown(KEY_SPACE);
        w_pressed += IsKeyPressed(KEY_W);
        w_down += IsKeyDown(KEY_W);
        if (frames == 1) std::printf("ready\n");
        std::fflush(stdout);
    }
    std::printf(
        "a_pressed=%d a_down_frames=%d space_pressed=%d space_down_frames=%d "
        "w_pressed=%d w_down_frames=%d closed=%d\n",
        a_pressed, a_down, space_pressed, space_down, w_pressed, w_down,
        WindowShouldClose() ? 1 : 0);
    return 0;
}

// A window TITLE drawing `draw` with the cell fixture for 30 s at 30 fps, or until it is
// closed; `after_first` runs once, after the first frame.
template <class Draw, class AfterFirst>
int run_cell_scene(const std::string &dir, const char *title, Draw draw, AfterFirst after_first) {
    InitWindow(1280, 720, title);
    SetTargetFPS(30);
    Texture2D cells = LoadTexture(write_cell_fixture(dir).c_str());
    if (cells.id == 0) return 1;
    for (int frame = 0; !WindowShouldClose() && frame < 30 * 30; ++frame) {
        BeginDrawing();
        draw(cells);
        EndDrawing();
        if (frame == 0) after_first();
    }
    UnloadTexture(cells);
    return 0;
}

int run_camera(const std::string &dir) {
    return run_cell_scene(
        dir, "rlcompat screen test", [](Texture2D cells) { draw_camera_scene(cells); }, [] {});
}

int run_field(const std::string &dir) {
    return run_cell_scene(
        dir, "rlcompat field test",
        [](Texture2D cells) { draw_tile_field(cells, GetScreenWidth(), GetScreenHeight()); },
        [] {
            std::printf("culled=%d\n", rlc_debug_last_frame_culled());
            std::fflush(stdout);
        });
}

bool read_ppm(const std::string &path, Pixels &out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.width >> out.height >> maxval;
    in.get();
    if (!in || magic != "P6" || maxval != 255) return false;
    std::string rgb(static_cast<size_t>(out.width) * out.height * 3, '\0');
    if (!in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()))) return false;
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (size_t i = 0, n = static_cast<size_t>(out.width) * out.height; i < n; ++i) {
        std::memcpy(&out.rgba[i * 4], &rgb[i * 3], 3);
        out.rgba[i * 4 + 3] = 255;
    }
    return true;
}

int run_check_camera(const std::string &path) {
    Pixels screen;
    if (!read_ppm(path, screen)) {
        std::fprintf(stderr, "cannot read %s as a binary PPM\n", path.c_str());
        return 1;
    }
    auto problems = check_camera_scene(screen);
    for (const std::string &p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "keys") return run_keys();
    if (mode == "camera" && argc > 2) return run_camera(argv[2]);
    if (mode == "field" && argc > 2) return run_field(argv[2]);
    if (mode == "check-camera" && argc > 2) return run_check_camera(argv[2]);
    if (mode == "open") {
        // A frame drawn before the window exists, more quads than one batch holds, must be
        // dropped harmlessly.
        Texture2D stray = {1, 16, 16, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
        BeginDrawing();
        ClearBackground(BLACK);
        for (int i = 0; i < 40000; ++i) {
            DrawTextureRec(stray, Rectangle{0, 0, 16, 16}, Vector2{0, 0}, WHITE);
        }
        DrawText("before the window", 0, 0, 20, RED);
        EndDrawing();
        InitWindow(320, 200, "rlcompat open test");
        return 0;
    }
    std::fprintf(stderr, "usage: %s keys | camera DIR | check-camera PPM | field DIR | open\n",
                 argv[0]);
    return 2;
}
