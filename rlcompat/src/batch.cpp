// The quad batch: recording a frame's flushes and clears into its draw stream, and drawing a
// stream with the shader, the streamed buffer of per-quad records (read by the vertex shader
// as a buffer texture) and the static index buffer.
#include "batch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "cover.h"
#include "gl.h"
#include "stream.h"
#include "window.h"

Batch g_batch;

namespace {

// One linked shader program and what was last uploaded to its uniforms.
struct Program {
    GLuint id;
    GLint mvp_location, inv_texture_size_location;
    unsigned mvp_uploaded;  // the view generation its u_mvp holds, 0 for none
    float inv_texture_size[2];
};

struct BatchGpu {
    GLuint program;  // nonzero once both programs are built: there is a context to draw in
    GLuint vao, records_buffer, records_texture, ibo;
    // The shader that keeps sampling half a texel inside each source rectangle, and the plain
    // one for views that put every texel on whole pixels, where keeping inside changes nothing.
    Program clamped, plain;
    Program *current;
    // Recording: the batch's texture, the view and drawing size its quads are culled against.
    int texture_width, texture_height;
    float screen_width, screen_height;
    float view[6];
    bool culling = true;
    bool unblended_opaque = true;
    bool plain_allowed = true;
    // Drawing: the view and size of the last step drawn, and what follows from them.
    float drawn_view[6];
    float drawn_screen[2];
    float mvp[9];
    unsigned mvp_generation;  // counts the views drawn, so each program uploads a new one once
    // No rotation, whole zoom and whole offsets: a quad on whole positions, sampling whole
    // texels, then has its edges on pixel edges and every pixel centre half a pixel inside.
    bool whole_view;
    bool gl_blend = true;  // as the window sets it up
    bool clear_pending;
    float clear_color[4];
};

BatchGpu gpu;

// Each quad's four vertices carry indices 4q .. 4q+3 and read record q, three texels of it.
// Corners in index order: (0,0) (0,1) (1,1) (1,0). Indexed rather than instanced: four-vertex
// instances cost a software rasteriser more per quad than the whole old vertex path.
// Both shaders come from one source; CLAMP selects the sampling kept inside the rectangle.
const char *VERTEX_SHADER = R"(
uniform usamplerBuffer u_records;
uniform mat3 u_mvp;
uniform vec2 u_inv_texture_size;
out vec2 v_texcoord;
#if CLAMP
flat out vec4 v_bounds;
#endif
flat out vec4 v_color;
void main() {
    int record = (gl_VertexID >> 2) * 3;
    vec4 dest = uintBitsToFloat(texelFetch(u_records, record));
    vec4 source = uintBitsToFloat(texelFetch(u_records, record + 1));
    uint color = texelFetch(u_records, record + 2).r;
    int id = gl_VertexID & 3;
    vec2 corner = vec2(float(id >> 1), float((id ^ (id >> 1)) & 1));
    vec3 p = u_mvp * vec3(dest.xy + corner * dest.zw, 1.0);
    gl_Position = vec4(p.xy, 0.0, 1.0);
    v_texcoord = (source.xy + corner * source.zw) * u_inv_texture_size;
#if CLAMP
    // Sampling stays half a texel inside the source rectangle: a pixel centre on the quad's
    // edge would otherwise pick the neighbouring texel, another cell of an atlas.
    vec2 far_corner = source.xy + source.zw;
    v_bounds = vec4(min(source.xy, far_corner) + 0.5, max(source.xy, far_corner) - 0.5) *
               u_inv_texture_size.xyxy;
#endif
    // One colour a quad: flat, nothing to interpolate per pixel.
    v_color = vec4((uvec4(color) >> uvec4(0u, 8u, 16u, 24u)) & 0xFFu) / 255.0;
}
)";

const char *FRAGMENT_SHADER = R"(
in vec2 v_texcoord;
#if CLAMP
flat in vec4 v_bounds;
#endif
flat in vec4 v_color;
uniform sampler2D u_texture;
out vec4 frag_color;
void main() {
#if CLAMP
    frag_color = texture(u_texture, min(max(v_texcoord, v_bounds.xy), v_bounds.zw)) * v_color;
#else
    frag_color = texture(u_texture, v_texcoord) * v_color;
#endif
}
)";

GLuint compile(GLenum type, const char *source, bool clamp) {
    GLuint shader = glCreateShader(type);
    const char *parts[2] = {
        clamp ? "#version 330 core\n#define CLAMP 1\n" : "#version 330 core\n#define CLAMP 0\n",
        source};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "rlcompat: shader compile failed: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// A whole number, and small enough that float steps of 1 are exact.
bool whole(float v) {
    return std::fabs(v) < 8388608.0f && v == static_cast<float>(static_cast<int32_t>(v));
}

// Links one of the two programs and points its samplers at their texture units.
bool build_program(Program &p, bool clamp) {
    GLuint vs = compile(GL_VERTEX_SHADER, VERTEX_SHADER, clamp);
    GLuint fs = compile(GL_FRAGMENT_SHADER, FRAGMENT_SHADER, clamp);
    if (vs == 0 || fs == 0) return false;
    p.id = glCreateProgram();
    glAttachShader(p.id, vs);
    glAttachShader(p.id, fs);
    glLinkProgram(p.id);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        std::fprintf(stderr, "rlcompat: shader link failed\n");
        return false;
    }
    glUseProgram(p.id);
    p.mvp_location = glGetUniformLocation(p.id, "u_mvp");
    p.inv_texture_size_location = glGetUniformLocation(p.id, "u_inv_texture_size");
    glUniform1i(glGetUniformLocation(p.id, "u_texture"), 0);
    glUniform1i(glGetUniformLocation(p.id, "u_records"), 1);
    return true;
}

// The window's edges for culling, under the view being recorded.
void update_cull() {
    const float *v = gpu.view;
    CullWindow &cull = g_batch.cull;
    cull.a = v[0], cull.b = v[1], cull.c = v[2], cull.d = v[3], cull.tx = v[4], cull.ty = v[5];
    // The window less a quarter pixel on each side: a quad that reaches no further into it
    // covers no pixel centre, so it lights nothing (a tile row that only touches the edge).
    // The quarter pixel is far above the rounding of the mapping below.
    const float margin = -0.25f, unbounded = std::numeric_limits<float>::infinity();
    cull.min_x = gpu.culling ? -margin : -unbounded;
    cull.min_y = gpu.culling ? -margin : -unbounded;
    cull.max_x = gpu.culling ? gpu.screen_width + margin : unbounded;
    cull.max_y = gpu.culling ? gpu.screen_height + margin : unbounded;
    // The window's rectangle mapped back to world space. The division's rounding is far below
    // the quarter pixel, so this judges every quad as the transformed test would.
    cull.axis_aligned = gpu.culling && v[1] == 0.0f && v[2] == 0.0f && v[0] != 0.0f && v[3] != 0.0f;
    if (cull.axis_aligned) {
        const float x0 = (cull.min_x - v[4]) / v[0], x1 = (cull.max_x - v[4]) / v[0];
        const float y0 = (cull.min_y - v[5]) / v[3], y1 = (cull.max_y - v[5]) / v[3];
        cull.world_min_x = std::min(x0, x1), cull.world_max_x = std::max(x0, x1);
        cull.world_min_y = std::min(y0, y1), cull.world_max_y = std::max(y0, y1);
    }
}

// Orthographic projection (origin top-left, y down, one unit a pixel) times the step's view,
// when it differs from the last step's.
void use_view(const StreamStep &step) {
    bool same = gpu.mvp_generation != 0 && gpu.drawn_screen[0] == step.screen[0] &&
                gpu.drawn_screen[1] == step.screen[1];
    for (int i = 0; i < 6; ++i) same = same && gpu.drawn_view[i] == step.view[i];
    if (same) return;
    for (int i = 0; i < 6; ++i) gpu.drawn_view[i] = step.view[i];
    gpu.drawn_screen[0] = step.screen[0];
    gpu.drawn_screen[1] = step.screen[1];
    float sx = 2.0f / step.screen[0], sy = -2.0f / step.screen[1];
    const float *v = step.view;
    float m[9] = {sx * v[0],        sy * v[1],        0.0f,  //
                  sx * v[2],        sy * v[3],        0.0f,  //
                  sx * v[4] - 1.0f, sy * v[5] + 1.0f, 1.0f};
    for (int i = 0; i < 9; ++i) gpu.mvp[i] = m[i];
    ++gpu.mvp_generation;
    gpu.whole_view = v[1] == 0.0f && v[2] == 0.0f && v[0] != 0.0f && v[3] != 0.0f && whole(v[0]) &&
                     whole(v[3]) && whole(v[4]) && whole(v[5]) && whole(step.screen[0]) &&
                     whole(step.screen[1]);
}

}  // namespace

bool batch_init(int screen_width, int screen_height) {
    if (!build_program(gpu.plain, false) || !build_program(gpu.clamped, true)) return false;
    gpu.program = gpu.clamped.id;
    gpu.current = &gpu.clamped;

    // No vertex attributes; the VAO only holds the index buffer.
    glGenVertexArrays(1, &gpu.vao);
    glBindVertexArray(gpu.vao);
    glGenBuffers(1, &gpu.records_buffer);
    glBindBuffer(GL_TEXTURE_BUFFER, gpu.records_buffer);
    glGenTextures(1, &gpu.records_texture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_BUFFER, gpu.records_texture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, gpu.records_buffer);

    static GLushort indices[BATCH_MAX_QUADS * 6];
    for (int q = 0; q < BATCH_MAX_QUADS; ++q) {
        GLushort base = static_cast<GLushort>(q * 4);
        GLushort quad[6] = {base, static_cast<GLushort>(base + 1), static_cast<GLushort>(base + 2),
                            base, static_cast<GLushort>(base + 2), static_cast<GLushort>(base + 3)};
        for (int i = 0; i < 6; ++i) indices[q * 6 + i] = quad[i];
    }
    glGenBuffers(1, &gpu.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glActiveTexture(GL_TEXTURE0);

    // Benchmarks and tests compare against drawing everything.
    const char *cull = std::getenv("RLCOMPAT_CULL");
    if (cull != nullptr && std::strcmp(cull, "0") == 0) gpu.culling = false;
    g_batch.blend_from = BATCH_NO_BLEND;
    gpu.screen_width = static_cast<float>(screen_width);
    gpu.screen_height = static_cast<float>(screen_height);
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) gpu.view[i] = identity[i];
    update_cull();
    return true;
}

namespace {

void set_blending(bool on) {
    if (on == gpu.gl_blend) return;
    on ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    gpu.gl_blend = on;
}

// Quads [first, end) in one draw call; quad q's six indices start at 6q.
void draw_quads(int first, int end, bool blend) {
    if (first >= end) return;
    set_blending(blend);
    glDrawElements(
        GL_TRIANGLES, (end - first) * 6, GL_UNSIGNED_SHORT,
        reinterpret_cast<const void *>(static_cast<uintptr_t>(first) * 6 * sizeof(GLushort)));
    ++g_batch.draw_calls;
    if (gpu.current == &gpu.plain) ++g_batch.plain_draw_calls;
}

// True when quads [0, count) all sit on whole positions with whole sizes and sample whole
// texels: under a whole view their edges are pixel edges, every pixel centre is half a pixel
// inside and its texture coordinate at least half a pixel's worth of texels inside the source
// rectangle, so nearest sampling picks the texel the clamped shader would.
bool quads_whole(const QuadRecord *quads, int count) {
    for (int i = 0; i < count; ++i) {
        const QuadRecord &q = quads[i];
        if (!(whole(q.x) && whole(q.y) && whole(q.w) && whole(q.h) && whole(q.sx) && whole(q.sy) &&
              whole(q.sw) && whole(q.sh))) {
            return false;
        }
    }
    return true;
}

// The program for the step's quads, made current with the view and texture size uploaded.
void use_program(const StreamStep &step, const QuadRecord *quads) {
    const bool plain = step.plain_shader && gpu.whole_view &&
                       step.screen[0] == static_cast<float>(g_window.fb_width) &&
                       step.screen[1] == static_cast<float>(g_window.fb_height) &&
                       quads_whole(quads, step.count);
    Program &p = plain ? gpu.plain : gpu.clamped;
    if (gpu.current != &p) {
        glUseProgram(p.id);
        gpu.current = &p;
    }
    if (p.mvp_uploaded != gpu.mvp_generation) {
        glUniformMatrix3fv(p.mvp_location, 1, GL_FALSE, gpu.mvp);
        p.mvp_uploaded = gpu.mvp_generation;
    }
    const float inv[2] = {
        step.texture_width > 0 ? 1.0f / static_cast<float>(step.texture_width) : 0.0f,
        step.texture_height > 0 ? 1.0f / static_cast<float>(step.texture_height) : 0.0f};
    if (inv[0] != p.inv_texture_size[0] || inv[1] != p.inv_texture_size[1]) {
        glUniform2f(p.inv_texture_size_location, inv[0], inv[1]);
        p.inv_texture_size[0] = inv[0];
        p.inv_texture_size[1] = inv[1];
    }
}

// A clear that the opaque quads [0, split) hide everywhere need not be done: the software
// rasteriser spends about as long filling the frame with it as drawing the frame's tiles.
// With no step, the clear is done.
void resolve_clear(const StreamStep *step, const QuadRecord *quads, int split) {
    if (!gpu.clear_pending) return;
    gpu.clear_pending = false;
    const bool hidden =
        step != nullptr && step->screen[0] == static_cast<float>(g_window.fb_width) &&
        step->screen[1] == static_cast<float>(g_window.fb_height) &&
        quads_cover(quads, split, step->view, g_window.fb_width, g_window.fb_height);
    if (hidden) {
        ++g_batch.clears_skipped;
        return;
    }
    glClearColor(gpu.clear_color[0], gpu.clear_color[1], gpu.clear_color[2], gpu.clear_color[3]);
    glClear(GL_COLOR_BUFFER_BIT);
}

void draw_step(const StreamStep &step) {
    if (step.kind == STEP_CLEAR) {
        gpu.clear_pending = true;
        for (int i = 0; i < 4; ++i) {
            gpu.clear_color[i] = static_cast<float>((step.clear_rgba >> (8 * i)) & 0xFFu) / 255.0f;
        }
        return;
    }
    const QuadRecord *quads = g_stream.records.data() + step.first;
    use_view(step);
    resolve_clear(&step, quads, step.blend_from);
    use_program(step, quads);
    GLsizeiptr bytes = static_cast<GLsizeiptr>(step.count) * sizeof(QuadRecord);
    // A fresh store of just the used size: the driver need not wait for a draw still reading
    // the old one, and nothing beyond the used records is cleared or copied.
    glBufferData(GL_TEXTURE_BUFFER, bytes, quads, GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_2D, step.texture);
    // The opaque quads before the first that needs blending go without it, the rest with it.
    draw_quads(0, step.blend_from, false);
    draw_quads(step.blend_from, step.count, true);
}

}  // namespace

void batch_clear(Color color) {
    batch_flush();
    if (gpu.program == 0) return;
    StreamStep step{};
    step.kind = STEP_CLEAR;
    step.clear_rgba = batch_pack(color);
    g_stream.steps.push_back(step);
}

void batch_draw_recorded() {
    if (gpu.program == 0) return;
    const int steps = static_cast<int>(g_stream.steps.size());
    for (; g_stream.drawn_steps < steps; ++g_stream.drawn_steps) {
        draw_step(g_stream.steps[g_stream.drawn_steps]);
    }
    resolve_clear(nullptr, nullptr, 0);
}

void batch_finish() {
    batch_flush();
    batch_draw_recorded();
}

void batch_flush() {
    const int quads = g_batch.quads, blend_from = g_batch.blend_from;
    g_batch.quads = 0;
    g_batch.blend_from = BATCH_NO_BLEND;
    // No context yet: quads drawn before InitWindow are dropped rather than crashing GL.
    if (quads == 0 || gpu.program == 0) return;
    StreamStep step{};
    step.kind = STEP_DRAW;
    step.first = static_cast<int32_t>(g_stream.records.size());
    step.count = quads;
    step.blend_from = blend_from < quads ? blend_from : quads;
    step.texture = g_batch.texture;
    step.texture_width = gpu.texture_width;
    step.texture_height = gpu.texture_height;
    for (int i = 0; i < 6; ++i) step.view[i] = gpu.view[i];
    step.screen[0] = gpu.screen_width;
    step.screen[1] = gpu.screen_height;
    step.plain_shader = gpu.plain_allowed ? 1u : 0u;
    g_stream.records.insert(g_stream.records.end(), g_batch.records, g_batch.records + quads);
    g_stream.steps.push_back(step);
}

void batch_set_screen_size(int width, int height) {
    batch_flush();
    gpu.screen_width = static_cast<float>(width > 0 ? width : 1);
    gpu.screen_height = static_cast<float>(height > 0 ? height : 1);
    update_cull();
}

void batch_set_view(const float view[6]) {
    bool same = true;
    for (int i = 0; i < 6; ++i) same = same && gpu.view[i] == view[i];
    if (same) return;
    batch_flush();
    for (int i = 0; i < 6; ++i) gpu.view[i] = view[i];
    update_cull();
}

void batch_begin(unsigned texture, int width, int height) {
    batch_flush();
    g_batch.texture = texture;
    g_batch.opacity = gpu.unblended_opaque ? opacity_of(texture) : nullptr;
    gpu.texture_width = width;
    gpu.texture_height = height;
}

void batch_release_texture(unsigned texture) {
    // Quads of it still to be drawn are drawn now, while the texture is there to sample.
    bool used = g_batch.texture == texture && g_batch.quads > 0;
    for (size_t i = static_cast<size_t>(g_stream.drawn_steps); i < g_stream.steps.size(); ++i) {
        used =
            used || (g_stream.steps[i].kind == STEP_DRAW && g_stream.steps[i].texture == texture);
    }
    if (used) batch_finish();
    if (g_batch.texture != texture) return;
    g_batch.texture = 0;
    g_batch.opacity = nullptr;
}

void batch_set_unblended_opaque(bool on) {
    batch_flush();
    gpu.unblended_opaque = on;
    g_batch.opacity = on ? opacity_of(g_batch.texture) : nullptr;
}

void batch_set_plain_shader(bool on) {
    batch_flush();
    gpu.plain_allowed = on;
}

void batch_set_culling(bool on) {
    gpu.culling = on;
    update_cull();
}
