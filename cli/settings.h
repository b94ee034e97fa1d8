// Every setting the tools take from the environment, read once by each
// tool's main() and passed down: nothing below a main() reads one.
#pragma once

#include "console/charset.h"
#include "platform/file_int.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The door's idle limit when QUORVEL_IDLE_SECONDS is unset: door kits give
/// up on a caller who has walked away after as long.
constexpr int default_idle_seconds = 300;

/// The most undo files QUORVEL_UNDO_KEEP may keep: as many as their numbers
/// have room for.
constexpr FileInt most_undo_files_kept = 999999;

/// The door's bound on "Done!": long enough for any list to be stored
/// first, short enough that a caller who paused the output and left does
/// not hold the node.
constexpr int closing_line_bound = 30;

struct Settings {
    const char* undo_dir = nullptr;           ///< QUORVEL_UNDO_DIR; null or empty: USER.LST.undo beside the list
    int idle_seconds = default_idle_seconds;  ///< QUORVEL_IDLE_SECONDS
    Charset charset = Charset::cp437;         ///< QUORVEL_CHARSET: the caller's terminal
    bool colour_terminal = false;             ///< TERM is set and not "dumb"
    bool no_colour = false;                   ///< NO_COLOR is set and not empty (no-color.org)
    FileInt undo_keep = 0;                    ///< QUORVEL_UNDO_KEEP: a board's undo files kept; 0: every one
    std::string undo_keep_refused;            ///< why QUORVEL_UNDO_KEEP is refused; "" when it is not
    /// A test build's QUORVEL_TEST_WRITE_WAY, "map", "memory" or "writes"; null in a
    /// release build, whatever the environment says.
    const char* test_write_way = nullptr;
    /// The bound on "Done!", which a test build's
    /// QUORVEL_TEST_CLOSING_SECONDS may shorten so that no test waits it out.
    int closing_seconds = closing_line_bound;
    std::string refused;  ///< why the first door setting of a wrong form is refused; "" when none
};

/// Reads every setting from the environment. A door setting of a wrong
/// form keeps its default and is named in refused, for the door to refuse.
[[nodiscard]] Settings read_settings();

/// The character set QUORVEL_CHARSET names (setting null when unset: cp437):
/// cp437 or ibm437, utf-8 or utf8, in any case; nothing for any other value,
/// an empty one included.
[[nodiscard]] std::optional<Charset> read_charset(const char* setting);

/// Reads the whole of text as a number from low to high (low at least 0):
/// ASCII digits only, leading zeros as many as they like; nothing for
/// anything else, a sign, a space or an empty text included.
[[nodiscard]] std::optional<FileInt> parse_number_within(std::string_view text, FileInt low, FileInt high);
