/*
 * Decides where the tileset and the world lie, in steps that keep the rule apart from the system.
 * read_place_facts gathers the facts, decide_places turns them into places without looking at
 * anything else, and find_places joins the two. Both steps get the installed tileset's path from
 * installed_tileset, so with one layout the file tested is the file used.
 * make_installed_world_base works on places already decided and makes the directories.
 */
#include "world/places.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "log/error_text.h"
#include "tiles/tileset.h"
#include "world/disk/disk.h"
#include "world/disk/disk_dirs.h"
#include "world/paths.h"

#ifndef QUON_TILESET_FROM_BIN
// Both paths can be set from outside by defining the macros; these values apply otherwise.
#define QUON_TILESET_FROM_BIN "../share/quon-game/tiles.png"
#endif
#ifndef QUON_INSTALLED_TILESET
#define QUON_INSTALLED_TILESET "/usr/local/share/quon-game/tiles.png"
#endif

namespace {

constexpr const char *GAME_DIR_NAME = "quon-game";

bool absolute(const std::optional<std::string> &path) {
    // An empty value fails as well, so a variable set to "" is treated like one that is not set.
    return path.has_value() && path->starts_with('/');
}

// DIR/NAME with DIR's trailing slashes dropped: "/x/" and "/x" give "/x/NAME", "/" "/NAME".
std::string child_of(std::string dir, const std::string &name) {
    while (dir.ends_with('/')) dir.pop_back();
    // For "/" the loop has left an empty string, and this slash makes the path absolute again.
    return dir + "/" + name;
}

// Applies one component to a path kept as its components: ".." leaves one directory, "."
// and "" stay.
void apply(std::vector<std::string> &parts, const std::string &part) {
    if (part.empty() || part == ".") return;
    if (part != "..") {
        parts.push_back(part);
    } else if (!parts.empty()) {
        // At the root ".." changes nothing: "/a/f" with "../../b" gives "/b".
        parts.pop_back();
    }
}

// "/a/b" gives "", "a" and "b"; apply drops the empty ones. There is at least one part even for an
// empty path, which beside relies on when it removes the last.
std::vector<std::string> split(const std::string &path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(path.substr(start, slash - start));
    parts.push_back(path.substr(start));
    return parts;
}

// `relative` taken from the directory that holds `file`, lexically:
// "/opt/q/bin/quon-game" and "../share/x" give "/opt/q/share/x".
std::string beside(const std::string &file, const std::string &relative) {
    std::vector<std::string> parts;
    std::vector<std::string> dir = split(file);
    // The last part is the file's own name; what remains is its directory.
    dir.pop_back();
    for (const std::string &part : dir) apply(parts, part);
    for (const std::string &part : split(relative)) apply(parts, part);
    std::string out;
    for (const std::string &part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

}  // namespace

InstallLayout install_layout() { return {QUON_TILESET_FROM_BIN, QUON_INSTALLED_TILESET}; }

std::string installed_tileset(const std::string &executable, const InstallLayout &layout) {
    return executable.starts_with('/') ? beside(executable, layout.tileset_from_bin)
                                       : layout.tileset;
}

Places decide_places(const PlaceFacts &facts, const InstallLayout &layout) {
    Places places;
    // The project root wins even when the prefix holds a tileset too. data_base stays empty here,
    // which means the working directory.
    if (facts.in_project_root || !facts.prefix_has_tileset) {
        places.tileset = TILEMAP_PATH;
        places.world_dir = world_dir(DEFAULT_WORLD_NAME);
        return places;
    }
    places.installed = true;
    places.tileset = installed_tileset(facts.executable, layout);
    if (absolute(facts.xdg_data_home)) {
        places.data_base = child_of(*facts.xdg_data_home, GAME_DIR_NAME);
    } else {
        // account_home is wrapped without a test, so the optional may hold ""; the check below
        // rejects that.
        const std::optional<std::string> home =
            absolute(facts.home) ? facts.home : std::optional(facts.account_home);
        if (!absolute(home)) {
            places.error =
                "Cannot find a place for the world: neither XDG_DATA_HOME nor HOME is an "
                "absolute path, and the account has no home directory";
            return places;
        }
        places.data_base = child_of(*home, std::string(".local/share/") + GAME_DIR_NAME);
    }
    places.world_dir = world_dir_under(places.data_base, DEFAULT_WORLD_NAME);
    return places;
}

namespace {

bool is_file(const std::string &path) {
    struct stat st;
    return !path.empty() && disk_stat(path, st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

PlaceFacts read_place_facts(const InstallLayout &layout) {
    PlaceFacts facts;
    facts.in_project_root = is_file(TILEMAP_PATH);
    facts.executable = disk_read_link("/proc/self/exe");
    // Needs the executable found just above; when that is empty, the layout's absolute path is
    // tested instead.
    facts.prefix_has_tileset = is_file(installed_tileset(facts.executable, layout));
    if (const char *xdg = std::getenv("XDG_DATA_HOME")) facts.xdg_data_home = xdg;
    if (const char *home = std::getenv("HOME")) facts.home = home;
    // The strings of the account entry lie in this buffer, so pw_dir is copied out before it goes.
    // An entry that does not fit makes the call fail and leaves account_home empty; a user without
    // an entry returns 0 with `found` null.
    std::vector<char> buf(16384);
    struct passwd pw, *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        facts.account_home = found->pw_dir;
    return facts;
}

Places find_places() { return decide_places(read_place_facts()); }

Places project_root_places() {
    PlaceFacts facts;
    // This fact alone settles the rule, so the others can keep their defaults.
    facts.in_project_root = true;
    return decide_places(facts);
}

std::string make_installed_world_base(const Places &places, std::vector<std::string> *to_sync) {
    if (!places.installed) return "";
    std::string failed;
    const int err =
        disk_make_directories_checked(under_base(places.data_base, WORLDS_DIR), failed, to_sync);
    if (err == 0) return "";
    return "Cannot make the world's directory " + failed + ": " + error_text(err);
}
