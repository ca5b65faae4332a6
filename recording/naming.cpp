#include "recording/naming.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "recording/multibyte.h"
#include "recording/platform.h"
#include "recording/text.h"

namespace quelltap {
namespace {

constexpr char kHostSuffix[] = "- Winamp";
constexpr char kExtension[] = ".wav";
constexpr std::size_t kExtensionLength = sizeof(kExtension) - 1;

bool isForbiddenInFileName(unsigned char c) {
    return (c >= 1 && c <= 31) || std::strchr("\\/:*?\"<>|", c) != nullptr;
}

// The title part of a file name: the title cut before the host's own name, with every character
// a file name cannot hold replaced by "_". A lead byte without its trail byte is replaced too.
std::string titleStem(Platform& platform, const char* title) {
    const char* end = mbFindSubstring(platform, title, kHostSuffix);
    std::string stem(title, end ? static_cast<std::size_t>(end - title) : std::strlen(title));
    for (std::size_t at = 0; at < stem.size();) {
        const unsigned char c = static_cast<unsigned char>(stem[at]);
        if (platform.isLeadByte(c)) {
            if (at + 1 < stem.size()) {
                at += 2;
                continue;
            }
            stem[at] = '_';
        } else if (isForbiddenInFileName(c)) {
            stem[at] = '_';
        }
        ++at;
    }
    return stem;
}

// Builds prefix + stem + ".wav" into name, shortening the stem at a character boundary so that
// folder plus name stays within the path limit. The reserved-device rule may add "_" in front.
// Returns false when not even an empty stem would fit.
bool composeTitleName(Platform& platform, std::size_t folderLength, const char* prefix,
                      const std::string& stem, std::string& name) {
    const std::size_t prefixLength = std::strlen(prefix);
    const std::size_t fixed = folderLength + prefixLength + kExtensionLength;
    if (fixed > kMaxTextLength) return false;
    std::size_t budget = kMaxTextLength - fixed;
    for (;;) {
        const std::size_t keep = mbBoundaryAtMost(platform, stem.c_str(), budget);
        name.assign(prefix);
        name.append(stem, 0, keep);
        name.append(kExtension);
        if (!isReservedDeviceName(name.c_str())) return true;
        if (folderLength + 1 + name.size() <= kMaxTextLength) {
            name.insert(0, "_");
            return true;
        }
        // The guard character does not fit: drop one more character of the stem and retry.
        if (keep == 0) return false;
        budget = keep - 1;
    }
}

}  // namespace

bool isReservedDeviceName(const char* fileName) {
    std::size_t length = std::strcspn(fileName, ".");
    while (length > 0 && fileName[length - 1] == ' ') --length;
    auto upper = [&](std::size_t i) {
        char c = fileName[i];
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    auto is = [&](const char* word) {
        for (std::size_t i = 0; i < 3; ++i)
            if (upper(i) != word[i]) return false;
        return true;
    };
    if (length == 3) return is("CON") || is("PRN") || is("AUX") || is("NUL");
    if (length == 4 && (is("COM") || is("LPT"))) return fileName[3] >= '1' && fileName[3] <= '9';
    return false;
}

bool chooseOutputName(Platform& platform, const char* folderText, const char* title,
                      bool automaticMode, char* name, char* path) {
    name[0] = path[0] = '\0';

    std::string folder(folderText);
    const char* lastBackslash = mbFindLastChar(platform, folderText, '\\');
    if (lastBackslash == nullptr || lastBackslash[1] != '\0') folder += '\\';

    const bool numbered = automaticMode || std::strlen(title) < 2;
    const std::string stem = numbered ? std::string() : titleStem(platform, title);

    std::string candidate;
    for (int i = 0;; ++i) {
        if (numbered) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.02d-Track.wav", i);
            candidate = buffer;
            if (folder.size() + candidate.size() > kMaxTextLength) return false;
        } else {
            char prefix[16] = "";
            if (i > 0) std::snprintf(prefix, sizeof prefix, "%.02d-", i);
            if (!composeTitleName(platform, folder.size(), prefix, stem, candidate)) return false;
        }
        const std::string full = folder + candidate;
        if (!platform.fileExists(full.c_str())) {
            copyText(name, kTextSize, candidate.c_str());
            copyText(path, kTextSize, full.c_str());
            return true;
        }
        if (i == INT_MAX) return false;
    }
}

}  // namespace quelltap
