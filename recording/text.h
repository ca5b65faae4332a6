// Texts the recorder works with: 8-bit strings in the system's multibyte code page, held in
// fixed buffers of the platform's path size.
#pragma once

#include <cstddef>

namespace quelltap {

constexpr std::size_t kTextSize = 260;  // at most 259 characters plus the terminating zero
constexpr std::size_t kMaxTextLength = kTextSize - 1;

// Copies src into dst (size bytes), cutting it if needed; dst is always zero-terminated.
void copyText(char* dst, std::size_t size, const char* src);

}  // namespace quelltap
