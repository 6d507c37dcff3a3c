#include "world/paths.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>

#include "world/disk/durable.h"
#include "world/disk/fs_seam.h"

std::string join_path(std::string_view parent, std::string_view child) {
    std::string path;
    path.reserve(parent.size() + 1 + child.size());
    path.append(parent).append("/").append(child);
    return path;
}

std::string world_dir(std::string_view name) { return join_path(WORLDS_DIR, name); }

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
    if (digits[0] == '0' && (digits.size() > 1 || negative)) return false;
    const auto end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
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
    return parse_plain_i64(stem.substr(0, sep), out.x) &&
           parse_plain_i64(stem.substr(sep + 1), out.y);
}

bool is_directory(const std::string &path) {
    struct stat st;
    return fs.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void make_directory(const std::string &path) {
    // The new entry is durable only once its parent is synced.
    if (fs.mkdir(path.c_str(), 0775) == 0) sync_dir(parent_dir(path));
}

void ensure_data_dirs() {
    if (!is_directory(DATA_DIR)) make_directory(DATA_DIR);
    if (!is_directory(WORLDS_DIR)) make_directory(WORLDS_DIR);
}
