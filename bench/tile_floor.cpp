// The least a program spends to show the game's ground: the tiles visible in the 1280x720
// window after one step east (the game's world, its view and the same atlas), as one batch of
// quads uploaded once a frame and drawn in one call, at 60 fps with a sleep to each frame's
// deadline. Plain GLFW and OpenGL 3.3, nothing of the platform layer. bench/game_cpu.sh runs
// it beside the game and compares whole-process CPU.
// Usage: quon-tile-floor [ATLAS.png]   (default assets/tiles.png; runs until closed)
#include <epoxy/gl.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "stb_image.h"
#include "tiles/tile.h"
#include "world/generator.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720, FPS = 60;
// The game's view after one step east from its start at (160, 160): the camera on the
// player's centre, half the window as offset, zoom 3.
constexpr float ZOOM = 3, TARGET_X = 176 + 8, TARGET_Y = 160 + 8;

struct Vertex {
    float x, y;  // clip space
    float u, v;
    uint8_t rgba[4];
};

const char *VERTEX_SHADER = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_texcoord;
layout(location = 2) in vec4 a_color;
out vec2 v_texcoord;
flat out vec4 v_color;
void main() {
    gl_Position = vec4(a_position, 0.0, 1.0);
    v_texcoord = a_texcoord;
    v_color = a_color;
}
)";

const char *FRAGMENT_SHADER = R"(#version 330 core
in vec2 v_texcoord;
flat in vec4 v_color;
uniform sampler2D u_texture;
out vec4 frag_color;
void main() { frag_color = texture(u_texture, v_texcoord) * v_color; }
)";

GLuint shader(GLenum type, const char *source) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && a < 0); }

// The world's tile at (x, y): never-stored chunks come from the generator alone.
Tile tile_at(std::int64_t x, std::int64_t y) {
    const std::int64_t cx = floor_div(x, CHUNK_SIZE), cy = floor_div(y, CHUNK_SIZE);
    static Chunk chunk = generate_chunk(cx, cy);
    if (chunk.x != cx || chunk.y != cy) chunk = generate_chunk(cx, cy);
    return chunk.tiles[x - cx * CHUNK_SIZE][y - cy * CHUNK_SIZE];
}

// Four vertices a tile lighting a pixel of the window; `opaque` stays true while every texel
// they sample is opaque, so that blending can stay off.
std::vector<Vertex> visible_tiles(const unsigned char *atlas, int atlas_w, int atlas_h,
                                  bool &opaque) {
    std::vector<Vertex> vertices;
    opaque = true;
    const float offset_x = WIDTH / 2.0f - ZOOM * TARGET_X,
                offset_y = HEIGHT / 2.0f - ZOOM * TARGET_Y;
    const float step = ZOOM * TILE_SIZE;
    const std::int64_t x0 = floor_div(static_cast<std::int64_t>(-offset_x), step) - 1;
    const std::int64_t y0 = floor_div(static_cast<std::int64_t>(-offset_y), step) - 1;
    for (std::int64_t ty = y0; ty < y0 + HEIGHT / step + 3; ++ty) {
        for (std::int64_t tx = x0; tx < x0 + WIDTH / step + 3; ++tx) {
            const float left = offset_x + tx * step, top = offset_y + ty * step;
            if (left + step <= 0 || left >= WIDTH || top + step <= 0 || top >= HEIGHT) continue;
            const Tile t = tile_at(tx, ty);
            if (t.type == NOTHING) continue;
            const int sx = static_cast<int>(t.atlas_x) * TILE_SIZE;
            const int sy = static_cast<int>(t.atlas_y) * TILE_SIZE;
            for (int y = sy; y < sy + TILE_SIZE; ++y)
                for (int x = sx; x < sx + TILE_SIZE; ++x)
                    opaque = opaque && atlas[(y * atlas_w + x) * 4 + 3] == 255;
            for (int corner = 0; corner < 4; ++corner) {
                const int cx = corner >> 1, cy = (corner ^ (corner >> 1)) & 1;
                Vertex v;
                v.x = (left + cx * step) / WIDTH * 2 - 1;
                v.y = 1 - (top + cy * step) / HEIGHT * 2;
                v.u = static_cast<float>(sx + cx * TILE_SIZE) / atlas_w;
                v.v = static_cast<float>(sy + cy * TILE_SIZE) / atlas_h;
                v.rgba[0] = t.tint.r, v.rgba[1] = t.tint.g, v.rgba[2] = t.tint.b;
                v.rgba[3] = t.tint.a;
                opaque = opaque && t.tint.a == 255;
                vertices.push_back(v);
            }
        }
    }
    return vertices;
}

timespec add_seconds(timespec t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L) t.tv_nsec -= 1000000000L, ++t.tv_sec;
    return t;
}

bool before(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

int main(int argc, char **argv) {
    const char *atlas_path = argc > 1 ? argv[1] : "assets/tiles.png";
    int atlas_w = 0, atlas_h = 0, channels = 0;
    unsigned char *atlas = stbi_load(atlas_path, &atlas_w, &atlas_h, &channels, 4);
    if (atlas == nullptr) {
        std::fprintf(stderr, "tile floor: cannot load %s\n", atlas_path);
        return 1;
    }
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    GLFWwindow *window = glfwCreateWindow(WIDTH, HEIGHT, "Quon tile floor", nullptr, nullptr);
    if (window == nullptr) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);  // as the game asks

    GLuint program = glCreateProgram();
    glAttachShader(program, shader(GL_VERTEX_SHADER, VERTEX_SHADER));
    glAttachShader(program, shader(GL_FRAGMENT_SHADER, FRAGMENT_SHADER));
    glLinkProgram(program);
    glUseProgram(program);

    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, atlas_w, atlas_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas);

    bool opaque = true;
    const std::vector<Vertex> vertices = visible_tiles(atlas, atlas_w, atlas_h, opaque);
    stbi_image_free(atlas);
    const int quads = static_cast<int>(vertices.size() / 4);
    std::fprintf(stderr, "tile floor: %d tiles, %s\n", quads, opaque ? "opaque" : "blended");
    std::vector<GLushort> indices;
    for (int q = 0; q < quads; ++q) {
        for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<GLushort>(q * 4 + i));
    }

    GLuint vao, vbo, ibo;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2),
                 indices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void *>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void *>(8));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void *>(16));
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    if (!opaque) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    // The same timer slack as the game's frame wait, so both wake alike.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    const long frame_ns = 1000000000L / FPS;
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    while (!glfwWindowShouldClose(window)) {
        // The tiles cover the window, so nothing needs clearing unless they blend.
        if (!opaque) glClear(GL_COLOR_BUFFER_BIT);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                     vertices.data(), GL_STREAM_DRAW);
        glDrawElements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT, nullptr);
        glfwSwapBuffers(window);
        deadline = add_seconds(deadline, frame_ns);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (before(now, deadline)) {
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
            }
        } else {
            deadline = now;  // late: start afresh rather than hurry
        }
        glfwPollEvents();
    }
    glfwTerminate();
    return 0;
}
