// A platform for the recording core's tests: the real file system for existence (so files the
// recorder made are seen), plus names planted by the test; code page 932's lead bytes; a title
// the test sets; and a count of refresh requests instead of a window.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "recording/platform.h"

namespace quelltap::testing {

class FakePlatform : public Platform {
public:
    bool fileExists(const char* path) override {
        queried.push_back(path);
        if (planted.count(path) != 0) return true;
        struct stat st;
        return ::stat(path, &st) == 0;
    }

    bool isLeadByte(unsigned char c) override {
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    }

    void readHostTitle(char* buffer, std::size_t size) override {
        std::strncpy(buffer, title.c_str(), size - 1);
        buffer[size - 1] = '\0';
    }

    void requestWindowRefresh() override { ++refreshRequests; }

    std::set<std::string> planted;
    std::vector<std::string> queried;
    std::string title;
    int refreshRequests = 0;
};

}  // namespace quelltap::testing
