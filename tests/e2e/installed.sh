#!/usr/bin/env bash
# The installed game, as a user and a packager get it, from two copies of the source committed
# at the same time at two paths of different lengths:
# - make install into a DESTDIR with a PREFIX that holds a space, make uninstall refusing
#   another DESTDIR or PREFIX, then removing that install;
# - make deb in both copies, one after the other and with two umasks: the two packages are the
#   same bytes; lintian has no error or warning and no hardening tag even at the pedantic
#   level; the man pages, copyright file, changelog and AppStream metainfo are sound;
# - each tree's quon-game started from an unrelated directory with HOME and XDG_DATA_HOME in
#   temporary folders draws its tileset, found from its own executable, keeps its world below
#   $XDG_DATA_HOME/quon-game (or ~/.local/share/quon-game) and says so, and the tree's
#   quon-world check with no argument reads that world; with no place for the world it says
#   why in one line and exits 1.
#   bash installed.sh GAME_BINARY SOURCE_DIR
# QUON_E2E_JOBS sets the compile jobs of each build (default 4).
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
for tool in cmake cpack dpkg-deb dpkg-parsechangelog desktop-file-validate readelf lintian \
    appstreamcli git make; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh test)"
done
jobs=${QUON_E2E_JOBS:-4}
APP_ID=org.example.quon_game

# The files of an installed tree, below its prefix.
INSTALLED_FILES=(
    games/quon-game
    bin/quon-world
    share/quon-game/tiles.png
    "share/applications/$APP_ID.desktop"
    "share/metainfo/$APP_ID.metainfo.xml"
    share/icons/hicolor/48x48/apps/quon-game.png
    share/icons/hicolor/256x256/apps/quon-game.png
    share/man/man1/quon-world.1.gz
    share/man/man6/quon-game.6.gz
    share/doc/quon-game/copyright
    share/doc/quon-game/changelog.gz
)

# A copy of the source's files (tracked, and new ones not ignored) committed as one commit
# with the source's last commit time, at DIR.
copy_source() { # DIR
    local when
    when=$(git -C "$E2E_SRC" log -1 --format=%ct 2>/dev/null || echo 1700000000)
    mkdir -p "$1"
    if git -C "$E2E_SRC" rev-parse --show-toplevel >/dev/null 2>&1; then
        git -C "$E2E_SRC" ls-files -z -co --exclude-standard |
            tar -C "$E2E_SRC" --null --no-recursion --ignore-failed-read -T - -cf - 2>/dev/null |
            tar -xf - -C "$1"
    else
        tar -C "$E2E_SRC" --exclude='./build*' --exclude=./data -cf - . | tar -xf - -C "$1"
    fi
    (cd "$1" && git init -q && git add -A &&
        GIT_AUTHOR_DATE="@$when" GIT_COMMITTER_DATE="@$when" \
            git -c user.name=e2e -c user.email=e2e@example.org commit -qm copy) ||
        fail "could not commit the copy at $1"
}

check_tree() { # PREFIX_DIR BUILD_DIR
    local f
    for f in "${INSTALLED_FILES[@]}"; do [ -s "$1/$f" ] || fail "$1/$f is not installed"; done
    desktop-file-validate "$1/share/applications/$APP_ID.desktop" ||
        fail "the menu entry does not validate"
    appstreamcli validate --no-net "$1/share/metainfo/$APP_ID.metainfo.xml" >"$E2E_ROOT/logs/as.log" 2>&1 ||
        fail "the metainfo does not validate: $(cat "$E2E_ROOT/logs/as.log")"
    grep -qF "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" \
        "$1/share/metainfo/$APP_ID.metainfo.xml" || fail "the metainfo does not launch $APP_ID.desktop"
    zcat "$1/share/man/man1/quon-world.1.gz" | grep -q '^\.TH QUON-WORLD "1"' ||
        fail "quon-world(1) has no .TH line"
    local page
    page=$(zcat "$1/share/man/man6/quon-game.6.gz")
    grep -q '^\.TH QUON-GAME 6' <<<"$page" || fail "quon-game(6) has no .TH line"
    for f in KEYS "STATUS LINES" "WHERE THE WORLD IS KEPT" ENVIRONMENT FILES "EXIT STATUS"; do
        grep -qx "\.SH \"\?$f\"\?" <<<"$page" || fail "quon-game(6) has no $f section"
    done
    head -1 "$1/share/doc/quon-game/copyright" |
        grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "the copyright file is not machine-readable"
    zcat "$1/share/doc/quon-game/changelog.gz" >"$E2E_ROOT/logs/changelog"
    [ "$(dpkg-parsechangelog -l "$E2E_ROOT/logs/changelog" -S Version)" = 1.0.0 ] ||
        fail "the changelog's version is not 1.0.0: $(cat "$E2E_ROOT/logs/changelog")"
    identify -format '%wx%h' "$1/share/icons/hicolor/48x48/apps/quon-game.png" | grep -qx 48x48 ||
        fail "the 48x48 icon is not 48x48"
    # Nothing of the build tree: no run path, and every library found on the system.
    local bin
    for bin in games/quon-game bin/quon-world; do
        if readelf -d "$1/$bin" | grep -qE 'RPATH|RUNPATH'; then
            fail "$bin has a run path: $(readelf -d "$1/$bin" | grep -E 'RPATH|RUNPATH')"
        fi
        if ldd "$1/$bin" | grep -qE "not found|$2"; then
            fail "$bin needs: $(ldd "$1/$bin" | grep -E "not found|$2")"
        fi
    done
}

# Plays the tree's game from an empty directory elsewhere; WORLD_BASE is where the world must
# be. The remaining arguments are the environment, as env(1) takes them.
play_installed() { # PREFIX_DIR NAME WORLD_BASE ENV...
    local prefix=$1 name=$2 base=$3
    shift 3
    local elsewhere="$E2E_ROOT/elsewhere-$name"
    mkdir -p "$elsewhere"
    cd "$elsewhere"
    E2E_GAME="$prefix/games/quon-game"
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

# With a file where the world's directory should go, the game names it and stops before its
# window opens.
no_place_for_the_world() { # PREFIX_DIR NAME
    : >"$E2E_ROOT/not-a-dir"
    local rc=0
    (cd "$E2E_ROOT/elsewhere-$2" &&
        XDG_DATA_HOME="$E2E_ROOT/not-a-dir/data" timeout 20 "$1/games/quon-game" \
            >"$E2E_ROOT/logs/$2-noplace.out" 2>"$E2E_ROOT/logs/$2-noplace.err") || rc=$?
    [ "$rc" -eq 1 ] || fail "$2: with no place for the world the game exited $rc"
    [ "$(cat "$E2E_ROOT/logs/$2-noplace.err")" = \
        "Cannot make the world's directory $E2E_ROOT/not-a-dir: File exists" ] ||
        fail "$2: with no place for the world stderr was '$(cat "$E2E_ROOT/logs/$2-noplace.err")'"
    [ ! -s "$E2E_ROOT/logs/$2-noplace.out" ] || fail "$2: it said $(cat "$E2E_ROOT/logs/$2-noplace.out")"
}

mkdir -p "$E2E_ROOT/logs"
one="$E2E_ROOT/one/quon"
two="$E2E_ROOT/second-copy-elsewhere/quon"
copy_source "$one"
# The second copy as a user with another umask has it: group-writable files.
(umask 002 && copy_source "$two")

log "make install into a DESTDIR, with a space in the PREFIX"
dest="$E2E_ROOT/dest"
prefix="/opt/quon games"
make -s -C "$one" install JOBS="$jobs" DESTDIR="$dest" PREFIX="$prefix" \
    >"$E2E_ROOT/logs/install.log" 2>&1 || fail "make install failed: $(cat "$E2E_ROOT/logs/install.log")"
grep -qx "CMAKE_INSTALL_PREFIX:PATH=$prefix" "$one/build/CMakeCache.txt" ||
    fail "the CMake cache has: $(grep CMAKE_INSTALL_PREFIX: "$one/build/CMakeCache.txt")"
check_tree "$dest$prefix" "$one/build"
play_installed "$dest$prefix" destdir "$E2E_ROOT/xdg/data/quon-game" \
    HOME="$E2E_ROOT/home-destdir" XDG_DATA_HOME="$E2E_ROOT/xdg/data"
no_place_for_the_world "$dest$prefix" destdir

log "make uninstall: another install's DESTDIR or PREFIX is refused, then that install removed"
for other in "DESTDIR=$E2E_ROOT/other" "PREFIX=/usr/local"; do
    rc=0
    make -s -C "$one" uninstall DESTDIR="$dest" PREFIX="$prefix" "$other" \
        >"$E2E_ROOT/logs/refused.log" 2>&1 || rc=$?
    [ "$rc" -ne 0 ] || fail "make uninstall $other exited 0: $(cat "$E2E_ROOT/logs/refused.log")"
    grep -qF "lists the install into DESTDIR='$dest' PREFIX='$prefix'" "$E2E_ROOT/logs/refused.log" ||
        fail "make uninstall $other said: $(cat "$E2E_ROOT/logs/refused.log")"
    [ -f "$dest$prefix/games/quon-game" ] || fail "make uninstall $other removed files"
done
make -s -C "$one" uninstall DESTDIR="$dest" PREFIX="$prefix" >"$E2E_ROOT/logs/uninstall.log" 2>&1 ||
    fail "make uninstall failed: $(cat "$E2E_ROOT/logs/uninstall.log")"
left=$(find "$dest" -type f)
[ -z "$left" ] || fail "make uninstall left: $left"
[ ! -e "$dest$prefix/share/quon-game" ] || fail "make uninstall left share/quon-game"
chunk_count=$(find "$E2E_ROOT/xdg/data/quon-game/data/worlds/test_world/chunks" -name '*.chunk' | wc -l)
[ "$chunk_count" -gt 0 ] || fail "make uninstall touched the player's world"

log "make deb in both copies, a second apart, the second with umask 002"
debs=()
for copy in "$one" "$two"; do
    sleep 1
    mask=022
    [ "$copy" = "$one" ] || mask=002
    (umask "$mask" && make -s -C "$copy" deb JOBS="$jobs") >"$E2E_ROOT/logs/deb.log" 2>&1 ||
        fail "make deb in $copy failed: $(cat "$E2E_ROOT/logs/deb.log")"
    debs+=("$(echo "$copy"/build-deb/quon-game_*.deb)")
    [ -f "${debs[-1]}" ] || fail "no quon-game_*.deb in $copy/build-deb"
done
deb=${debs[0]}
if ! cmp -s "${debs[0]}" "${debs[1]}"; then
    for i in 0 1; do
        dpkg -x "${debs[i]}" "$E2E_ROOT/cmp$i"
        dpkg-deb -c "${debs[i]}" >"$E2E_ROOT/logs/contents$i"
    done
    fail "the two packages differ: $(diff -r "$E2E_ROOT/cmp0" "$E2E_ROOT/cmp1" | head -5;
        diff "$E2E_ROOT/logs/contents0" "$E2E_ROOT/logs/contents1" | head -5)"
fi

log "lintian"
lintian "$deb" >"$E2E_ROOT/logs/lintian.log" 2>&1 || fail "lintian failed: $(cat "$E2E_ROOT/logs/lintian.log")"
! grep -E '^[EW]: ' "$E2E_ROOT/logs/lintian.log" || fail "lintian has errors or warnings"
lintian --pedantic "$deb" >"$E2E_ROOT/logs/lintian-pedantic.log" 2>&1 || true
! grep -E 'hardening-|binary-has-unneeded-section' "$E2E_ROOT/logs/lintian-pedantic.log" ||
    fail "lintian --pedantic has hardening tags"

contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
for f in "${INSTALLED_FILES[@]}"; do
    grep -qx "./usr/$f" <<<"$contents" || fail "the package lacks /usr/$f"
done
[ "$(dpkg-deb -f "$deb" Package)" = quon-game ] || fail "the package is not named quon-game"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the package's section is not games"
dpkg-deb -f "$deb" Depends | grep -q libglfw3 ||
    fail "no library dependencies found: Depends: $(dpkg-deb -f "$deb" Depends)"
dpkg -x "$deb" "$E2E_ROOT/unpacked"
check_tree "$E2E_ROOT/unpacked/usr" "$one/build-deb"
# No XDG_DATA_HOME: the world goes to ~/.local/share/quon-game, made with its parents.
play_installed "$E2E_ROOT/unpacked/usr" deb "$E2E_ROOT/home-deb/.local/share/quon-game" \
    -u XDG_DATA_HOME HOME="$E2E_ROOT/home-deb"
no_place_for_the_world "$E2E_ROOT/unpacked/usr" deb
log "PASS"
