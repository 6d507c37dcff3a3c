// Whatever can lie at a chunk path, as one table: what the game's loader does with each, and
// what `quon-world check` says about it. The loader's tests and check's tests both run it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fault_fs.h"

namespace hostile {

inline constexpr std::int64_t CX = 3;
inline constexpr std::int64_t CY = -2;
// Relative to the directory that holds "data": the game's working directory.
inline const std::string CHUNKS = "data/worlds/test_world/chunks";
inline const std::string PATH = CHUNKS + "/3_-2.chunk";
inline const std::string ASIDE = PATH + ".damaged";
inline const std::string OUTSIDE = "outside.chunk";  // beside data/, outside the world
// What a fault on the chunk file's own path matches.
inline const std::string PATH_END = "/3_-2.chunk";

enum class Outcome {
    KEPT,         // a whole chunk file: read, left as it is until the next save
    MOVED_ASIDE,  // moved to `aside`, the chunk path written at once
    UNWRITABLE,   // damaged but cannot be moved aside: played, its path never written
    UNREADABLE,   // cannot be read now: played, never moved, renamed or written
};

struct Injected {
    faults::Call call;
    int err;
};

struct HostileCase {
    const char *name;
    std::function<void(const std::string &root)> make;  // puts the thing at root/PATH
    // The bytes the game can read there, for the chunk it should return.
    std::optional<std::string> content;
    Outcome outcome;
    int stderr_lines;
    // What check says about the chunk path, "" when nothing.
    std::string check;
    std::string aside = ASIDE;
    std::optional<Injected> fault = std::nullopt;  // made to fail on PATH_END while the case runs
};

const std::vector<HostileCase> &hostile_cases();

// A file image written byte by byte, not by the encoder under test: every record differs from
// the generator's and from every other record.
std::string crafted_image(std::int64_t x, std::int64_t y);

void PrintTo(const HostileCase &c, std::ostream *os);

}  // namespace hostile
