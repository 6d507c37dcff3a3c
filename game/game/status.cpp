/*
 * Builds the text lines drawn over the world, keeping no state between calls. disk_status_text
 * picks at most one message from a summary, and an empty string tells the caller to draw none.
 */
#include "game/status.h"

#include "tiles/tile_kinds.h"

namespace {

std::string bad_enum(long long value) { return "%!(BAD ENUM VALUE=" + std::to_string(value) + ")"; }

}  // namespace

std::string tile_type_name(TileType type) {
    const char *member = tile_type_member(type);
    // The value passes through one unsigned byte, so 200 prints as 200 and not as a negative
    // number.
    return member != nullptr ? member : bad_enum(static_cast<std::uint8_t>(type));
}

std::string interact_mode_name(InteractMode mode) {
    switch (mode) {
    case INTERACT: return "INTERACT";
    case ATTACK: return "ATTACK";
    }
    return bad_enum(static_cast<long long>(mode));
}

std::string status_text(std::int64_t x, std::int64_t y, TileType type, InteractMode mode) {
    return "POS: [" + std::to_string(x) + "," + std::to_string(y) + "] : " + tile_type_name(type) +
           " | MODE: " + interact_mode_name(mode);
}

std::string unsaved_text(std::size_t chunks, const std::string &reason) {
    std::string text =
        "Not saved: " + std::to_string(chunks) + (chunks == 1 ? " chunk" : " chunks");
    if (!reason.empty()) text += " (" + reason + ")";
    return text;
}

std::string waiting_text(std::size_t chunks) {
    return "Saving: " + std::to_string(chunks) + (chunks == 1 ? " chunk" : " chunks") +
           " waiting for the disk";
}

std::string loading_text(std::size_t chunks) {
    return "Loading: " + std::to_string(chunks) + (chunks == 1 ? " chunk" : " chunks") +
           " waiting for the disk";
}

std::string disk_status_text(const DiskSummary &summary) {
    // One unsaved and two unsaveable chunks give "Not saved: 3 chunks", however short the wait has
    // been.
    const std::size_t failed = summary.unsaved_chunks + summary.unsaveable_chunks;
    if (failed > 0) return unsaved_text(failed, summary.first_reason);
    // Strictly greater, so a wait of exactly 1.0 second shows nothing yet. Reads that are not late
    // fall through, and late saves can still be told of.
    if (summary.reading_chunks > 0 && summary.read_waited_seconds > SAVE_WAIT_SHOWN_SECONDS)
        return loading_text(summary.reading_chunks);
    if (summary.waiting_chunks > 0 && summary.waited_seconds > SAVE_WAIT_SHOWN_SECONDS)
        return waiting_text(summary.waiting_chunks);
    return "";
}
