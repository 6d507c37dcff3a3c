/*
 * Builds the names of temporary and set-aside chunk files and recognises them again, without
 * touching the disk or keeping state. Each test strips the fixed parts, leaves the coordinates to
 * parse_chunk_file_name and accepts only counters the builders can write, so a change to one side
 * needs the other.
 */
#include "world/disk/names.h"

#include <algorithm>

#include "world/paths.h"

namespace {

bool all_digits(std::string_view s) {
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
    // For ".tmp" alone the count wraps round to npos, so rest is "tmp", which has no dot to split
    // at below.
    std::string_view rest = name.substr(1, name.size() - 1 - suffix.size());
    ChunkCoord c;
    if (parse_chunk_file_name(rest, c)) return true;  // the older form, without a pid
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || !parse_chunk_file_name(rest.substr(0, dot), c))
        return false;
    std::string_view pid = rest.substr(dot + 1);
    // "812-2" splits into 812 and 2; "812-0" is refused, since n == 0 adds no dash.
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

bool is_set_aside_name(std::string_view name) {
    constexpr std::string_view ext = ".chunk.damaged";
    const std::size_t at = name.find(ext);
    if (at == std::string_view::npos) return false;
    ChunkCoord c;
    // The 6 keeps ".chunk": "3_4.chunk.damaged.2" is parsed as "3_4.chunk", leaving ".2" as rest.
    if (!parse_chunk_file_name(name.substr(0, at + 6), c)) return false;
    const std::string_view rest = name.substr(at + ext.size());
    return rest.empty() || (rest[0] == '.' && is_counter(rest.substr(1)));
}
