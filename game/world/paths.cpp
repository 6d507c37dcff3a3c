/*
 * Composes the world's directories and file names as plain strings, and recognises chunk,
 * temporary and set-aside names when they are read back. Temporary and set-aside names are built
 * round a chunk file name, so their parsers strip what was added and hand the rest to
 * parse_chunk_file_name. A change to a composer needs the same change in its parser.
 */
#include "world/paths.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

std::string join_path(std::string_view parent, std::string_view child) {
    std::string path;
    path.reserve(parent.size() + 1 + child.size());
    path.append(parent).append("/").append(child);
    return path;
}

std::string parent_dir(std::string_view path) {
    // Only the last slash counts: "a/b/" gives "a/b", not "a".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    // For "/data" the slash is at 0, and cutting there would leave an empty path instead of the
    // root.
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string under_base(std::string_view base, std::string_view relative) {
    return base.empty() ? std::string(relative) : join_path(base, relative);
}

std::string world_dir(std::string_view name) { return join_path(WORLDS_DIR, name); }

std::string world_dir_under(std::string_view base, std::string_view name) {
    return join_path(under_base(base, WORLDS_DIR), name);
}

std::string chunks_dir(std::string_view data_path) { return join_path(data_path, "chunks"); }

std::string chunk_file_name(std::int64_t x, std::int64_t y) {
    return std::to_string(x) + "_" + std::to_string(y) + ".chunk";
}

std::string chunk_path(std::string_view data_path, std::int64_t x, std::int64_t y) {
    return join_path(chunks_dir(data_path), chunk_file_name(x, y));
}

namespace {

// Reads one decimal integer as std::to_string writes it: "-" only before a non-zero value,
// no "+", no leading zeros, no spaces.
bool parse_plain_i64(std::string_view text, std::int64_t &out) {
    if (text.empty()) return false;
    const bool negative = text[0] == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return false;
    // from_chars would take "007" and "-0", which would let several names stand for one chunk.
    if (digits[0] == '0' && (digits.size() > 1 || negative)) return false;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // A number out of range fails through `ec`; trailing text as in "12x" leaves `ptr` short of
    // the end.
    return ec == std::errc() && ptr == end;
}

}  // namespace

bool parse_chunk_file_name(std::string_view name, ChunkCoord &out) {
    constexpr std::string_view suffix = ".chunk";
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) return false;
    const std::string_view stem = name.substr(0, name.size() - suffix.size());
    // The separator is the first "_" after a possible leading minus sign.
    const std::size_t sep = stem.find('_', 1);
    if (sep == std::string_view::npos) return false;
    // x is stored before y is read, so `out` may be half changed when this returns false.
    return parse_plain_i64(stem.substr(0, sep), out.x) &&
           parse_plain_i64(stem.substr(sep + 1), out.y);
}

namespace {

bool all_digits(std::string_view s) {
    // all_of is true for an empty range, and is_counter reads s[0] after this test, so empty text
    // must fail here.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "N" with no leading zero.
bool is_counter(std::string_view s) { return all_digits(s) && s[0] != '0'; }

}  // namespace

std::string temp_file_name(std::int64_t x, std::int64_t y, long pid, unsigned n) {
    std::string name = "." + chunk_file_name(x, y) + "." + std::to_string(pid);
    if (n > 0) name += "-" + std::to_string(n);
    return name + ".tmp";
}

bool is_temp_file_name(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (!name.starts_with(".") || !name.ends_with(suffix)) return false;
    std::string_view rest = name.substr(1, name.size() - 1 - suffix.size());
    ChunkCoord c;
    if (parse_chunk_file_name(rest, c)) return true;  // the older form, without a pid
    // ".3_-4.chunk.812-2.tmp" has left "3_-4.chunk.812-2": the last dot parts the chunk name from
    // "812-2", where the dash parts pid 812 from counter 2. The dash is looked for after this
    // split because coordinates may hold a minus sign.
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || !parse_chunk_file_name(rest.substr(0, dot), c))
        return false;
    std::string_view pid = rest.substr(dot + 1);
    const std::size_t dash = pid.find('-');
    if (dash != std::string_view::npos) {
        if (!is_counter(pid.substr(dash + 1))) return false;
        pid = pid.substr(0, dash);
    }
    return is_counter(pid);
}

std::string set_aside_name(std::string_view chunk_path, unsigned n) {
    std::string name = std::string(chunk_path) + ".damaged";
    if (n > 0) name += "." + std::to_string(n);
    return name;
}

bool parse_set_aside_name(std::string_view name, ChunkCoord &coord) {
    constexpr std::string_view ext = ".chunk.damaged";
    const std::size_t at = name.find(ext);
    if (at == std::string_view::npos) return false;
    ChunkCoord c;
    // The 6 is the length of ".chunk": "3_4.chunk.damaged.2" has `at` 3, so "3_4.chunk" is parsed
    // and `rest` becomes ".2".
    if (!parse_chunk_file_name(name.substr(0, at + 6), c)) return false;
    coord = c;
    const std::string_view rest = name.substr(at + ext.size());
    return rest.empty() || (rest[0] == '.' && is_counter(rest.substr(1)));
}
