#include "tests/support/files.h"

#include <fstream>
#include <iterator>

namespace quelltap::testing {

std::filesystem::path fromUtf8(const std::string& path) { return std::filesystem::u8path(path); }

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(fromUtf8(path), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

}  // namespace quelltap::testing
