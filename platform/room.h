// How much memory the tools' larger buffers take on each platform: a
// mebibyte of records and 64 KiB of text where memory is plenty; on DOS,
// whose programs keep data, heap and stack in one 64 KiB segment, a few KiB.
#pragma once

#include <cstddef>

#ifdef QUORVEL_DOS
/// Bytes of the list read in one go.
inline constexpr std::size_t block_room = std::size_t{8} << 10;
/// Bytes of text a reader's or writer's buffer holds.
inline constexpr std::size_t text_room = std::size_t{2} << 10;
/// Distinct palettes held at once for a count of them; 0: as many as there are.
inline constexpr std::size_t distinct_room = 768;
#else
inline constexpr std::size_t block_room = std::size_t{1} << 20;
inline constexpr std::size_t text_room = std::size_t{1} << 16;
inline constexpr std::size_t distinct_room = 0;
#endif
