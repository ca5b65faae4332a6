/*
 * Measures and cuts UTF-8 text by terminal columns. Both public functions walk the string the same
 * way: characterAt finds how many bytes form the next character, decode turns them into a code
 * point and widthOf gives its columns. Malformed bytes are taken one at a time, one column each,
 * so the walk moves on whatever the input.
 */
#include "script/columns.h"

#include <cstdint>

namespace player {
namespace {

// The length of the UTF-8 sequence starting with `lead` (1 for a byte that starts none, which
// then counts as a character of its own).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

std::uint32_t decode(const std::string& s, std::size_t at, std::size_t length) {
    const unsigned char lead = static_cast<unsigned char>(s[at]);
    if (length == 1) return lead;
    // The mask keeps the lead byte's payload bits: for the bytes C3 A9, length 2 gives 0x1F, so
    // 0xC3 becomes 3, and (3 << 6) | 0x29 is 0xE9.
    std::uint32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
    return c;
}

int widthOf(std::uint32_t c) {
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F))
        return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

// The length of the whole sequence at `at`, or 1 when it is cut short or malformed.
std::size_t characterAt(const std::string& s, std::size_t at) {
    const std::size_t length = sequenceLength(static_cast<unsigned char>(s[at]));
    // Has to come before the loop, which reads up to length - 1 bytes further on.
    if (at + length > s.size()) return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 1;
    return length;
}

}  // namespace

int columnsOf(const std::string& utf8) {
    int columns = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = characterAt(utf8, at);
        columns += widthOf(decode(utf8, at, length));
        at += length;
    }
    return columns;
}

std::string fitColumns(const std::string& utf8, int columns) {
    std::string out;
    int used = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = characterAt(utf8, at);
        const int w = widthOf(decode(utf8, at, length));
        // A wide character is not split: with one column left it is dropped and a space fills the
        // gap below. Marks of width 0 still fit when the line is full.
        if (used + w > columns) break;
        out.append(utf8, at, length);
        used += w;
        at += length;
    }
    if (used < columns) out.append(static_cast<std::size_t>(columns - used), ' ');
    return out;
}

}  // namespace player
