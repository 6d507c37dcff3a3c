#!/usr/bin/env bash
# Holding a movement key walks the player from tile (10,10) over the border of chunk (0,0).
# The first step loads the 3x3 block around chunk (0,0); entering the next chunk brings in
# the line of three chunks beyond it, whose files are created. The camera keeps the player
# at the centre of the screen all the way.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

block=(-1_-1.chunk -1_0.chunk -1_1.chunk 0_-1.chunk 0_0.chunk 0_1.chunk 1_-1.chunk 1_0.chunk 1_1.chunk "$(chunk_file_of_tile 400 400)")

# Key, then the chunks that come in once the player is past the border (22 steps right or
# down to tile 32, 11 steps left or up to tile -1).
cases=(
    "d 2,-1 2,0 2,1"
    "a -2,-1 -2,0 -2,1"
    "w -1,-2 0,-2 1,-2"
    "s -1,2 0,2 1,2"
)
for c in "${cases[@]}"; do
    read -r key new <<<"$c"
    read -r -a new <<<"${c#* }"
    names=()
    for xy in "${new[@]}"; do names+=("${xy%,*}_${xy#*,}.chunk"); done
    all_new() {
        local n
        for n in "${names[@]}"; do [ -f "$(chunk_dir)/$n" ] || return 1; done
    }

    new_workdir "walk-$key"
    game_start_ready
    xdotool keydown "$key"
    wait_until 10 chunk_set_is "${block[@]}" ||
        { xdotool keyup "$key"; fail "$key: after the first step the chunk files are '$(chunk_names)'"; }
    crossed=0
    wait_until 60 all_new && crossed=1
    xdotool keyup "$key"
    [ "$crossed" = 1 ] || fail "$key: ${names[*]} never appeared; have '$(chunk_names)'"
    sleep 0.3

    screenshot "$E2E_ROOT/logs/walked-$key.png"
    tile_has "$E2E_ROOT/logs/walked-$key.png" 0 0 "$IS_PLAYER" ||
        fail "$key: the player is not drawn at the centre after walking"
    game_quit

    # Released right after the border, the player is far from the next one.
    assert_chunk_set "${block[@]}" "${names[@]}"
    for n in "${block[@]}" "${names[@]}"; do
        n=${n%.chunk}
        assert_chunk_bytes "${n%_*}" "${n#*_}"
    done
    log "$key: created ${names[*]}"
done
log "PASS"
