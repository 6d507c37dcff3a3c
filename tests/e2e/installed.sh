#!/usr/bin/env bash
# The installed game: `cmake --install` into a DESTDIR, and the Debian package unpacked with
# dpkg -x. Each tree's quon-game is started from an unrelated directory with HOME and
# XDG_DATA_HOME in temporary folders: it draws its tileset, found from its own executable,
# keeps its world below $XDG_DATA_HOME/quon-game (or ~/.local/share/quon-game) and says so,
# and the tree's quon-world check with no argument reads that world.
#   bash installed.sh GAME_BINARY SOURCE_DIR     with QUON_E2E_BUILD_DIR the build directory
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
build=$(realpath "${QUON_E2E_BUILD_DIR:?QUON_E2E_BUILD_DIR is the build directory}")
for tool in cmake cpack dpkg-deb desktop-file-validate readelf; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh test)"
done

# The files of an installed tree, below its prefix.
INSTALLED_FILES=(
    bin/quon-game
    bin/quon-world
    share/quon-game/tiles.png
    share/applications/quon-game.desktop
    share/icons/hicolor/48x48/apps/quon-game.png
    share/icons/hicolor/256x256/apps/quon-game.png
    share/man/man1/quon-world.1.gz
)

check_tree() { # PREFIX_DIR
    local f
    for f in "${INSTALLED_FILES[@]}"; do [ -s "$1/$f" ] || fail "$1/$f is not installed"; done
    desktop-file-validate "$1/share/applications/quon-game.desktop" ||
        fail "the menu entry does not validate"
    zcat "$1/share/man/man1/quon-world.1.gz" | grep -q '^\.TH QUON-WORLD "1"' ||
        fail "the man page has no .TH line"
    identify -format '%wx%h' "$1/share/icons/hicolor/48x48/apps/quon-game.png" | grep -qx 48x48 ||
        fail "the 48x48 icon is not 48x48"
    # Nothing of the build tree: no run path, and every library found on the system.
    local bin
    for bin in quon-game quon-world; do
        if readelf -d "$1/bin/$bin" | grep -qE 'RPATH|RUNPATH'; then
            fail "$bin has a run path: $(readelf -d "$1/bin/$bin" | grep -E 'RPATH|RUNPATH')"
        fi
        if ldd "$1/bin/$bin" | grep -qE "not found|$build"; then
            fail "$bin needs: $(ldd "$1/bin/$bin" | grep -E "not found|$build")"
        fi
    done
}

# Plays the tree's game from an empty directory elsewhere; WORLD_BASE is where the world must
# be. The remaining arguments are the environment, as env(1) takes them.
play_installed() { # PREFIX_DIR NAME WORLD_BASE ENV...
    local prefix=$1 name=$2 base=$3
    shift 3
    local elsewhere="$E2E_ROOT/elsewhere-$name"
    mkdir -p "$elsewhere" "$E2E_ROOT/logs"
    cd "$elsewhere"
    E2E_GAME="$prefix/bin/quon-game"
    GAME_WRAP=(env "$@")
    game_start_ready
    sleep 0.5 # chunk (0,0) is drawn from the second frame on
    local shot="$E2E_ROOT/logs/$name.png"
    screenshot "$shot"
    tile_has "$shot" 0 0 "$IS_PLAYER" || fail "$name: no player drawn: the tileset was not found"
    tile_has "$shot" 1 0 "$IS_GROUND" || fail "$name: no ground drawn: the tileset was not found"
    step_and_plant
    cd "$base"
    wait_until 20 chunk_has_tree 0 0 11,10 ||
        fail "$name: the tree planted at (11,10) never reached $base/$(chunk_file 0 0)"
    cd "$elsewhere"
    game_quit
    [ "$(cat "$GAME_OUT")" = "Data dir: $base/data/worlds/test_world does not exist" ] ||
        fail "$name: stdout was '$(cat "$GAME_OUT")'"
    [ -z "$(ls -A "$elsewhere")" ] || fail "$name: the game wrote where it was started: $(ls -A)"

    local chunks out
    chunks=$(find "$base/data/worlds/test_world/chunks" -name '*.chunk' | wc -l)
    out=$(env "$@" "$prefix/bin/quon-world" check) || fail "$name: quon-world check failed: $out"
    [[ "$out" =~ ^$chunks\ chunks\ read,\ [0-9]+\ trees,\ 0\ problems$ ]] ||
        fail "$name: quon-world check said '$out' of the $chunks chunk files in $base"
    log "$name: $out"
}

log "cmake --install into a DESTDIR"
dest="$E2E_ROOT/dest"
mkdir -p "$E2E_ROOT/logs"
# The default component by name: build/install_manifest.txt, which make uninstall reads,
# stays as the last make install left it.
DESTDIR="$dest" cmake --install "$build" --prefix /usr/local --component Unspecified \
    >"$E2E_ROOT/logs/install.log" || fail "cmake --install failed: $(cat "$E2E_ROOT/logs/install.log")"
check_tree "$dest/usr/local"
play_installed "$dest/usr/local" destdir "$E2E_ROOT/xdg/data/quon-game" \
    HOME="$E2E_ROOT/home-destdir" XDG_DATA_HOME="$E2E_ROOT/xdg/data"

log "make uninstall from that install's manifest"
make -s -C "$E2E_SRC" uninstall DESTDIR="$dest" \
    INSTALL_MANIFEST="$build/install_manifest_Unspecified.txt" >"$E2E_ROOT/logs/uninstall.log" ||
    fail "make uninstall failed: $(cat "$E2E_ROOT/logs/uninstall.log")"
left=$(find "$dest" -type f)
[ -z "$left" ] || fail "make uninstall left: $left"
[ ! -e "$dest/usr/local/share/quon-game" ] || fail "make uninstall left share/quon-game"
chunk_count=$(find "$E2E_ROOT/xdg/data/quon-game/data/worlds/test_world/chunks" -name '*.chunk' | wc -l)
[ "$chunk_count" -gt 0 ] || fail "make uninstall touched the player's world"

log "the Debian package"
cpack --config "$build/CPackConfig.cmake" -B "$E2E_ROOT/pkg" >"$E2E_ROOT/logs/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$E2E_ROOT/logs/cpack.log")"
deb=$(echo "$E2E_ROOT"/pkg/quon-game_*.deb)
[ -f "$deb" ] || fail "no quon-game_*.deb: $(ls "$E2E_ROOT/pkg")"
contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
for f in "${INSTALLED_FILES[@]}"; do
    grep -qx "./usr/$f" <<<"$contents" || fail "the package lacks /usr/$f"
done
[ "$(dpkg-deb -f "$deb" Package)" = quon-game ] || fail "the package is not named quon-game"
dpkg-deb -f "$deb" Depends | grep -q libglfw3 ||
    fail "no library dependencies found: Depends: $(dpkg-deb -f "$deb" Depends)"
dpkg -x "$deb" "$E2E_ROOT/unpacked"
check_tree "$E2E_ROOT/unpacked/usr"
# No XDG_DATA_HOME: the world goes to ~/.local/share/quon-game, made with its parents.
play_installed "$E2E_ROOT/unpacked/usr" deb "$E2E_ROOT/home-deb/.local/share/quon-game" \
    -u XDG_DATA_HOME HOME="$E2E_ROOT/home-deb"
log "PASS"
