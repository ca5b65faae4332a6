// What the fuzz targets share: reading their input a byte at a time (zero once it runs out), and
// a broken invariant ending the run where libFuzzer sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quelltap::fuzz {

inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    unsigned byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    unsigned word() { return byte() | byte() << 8; }
};

}  // namespace quelltap::fuzz
