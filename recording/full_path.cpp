/*
 * Judges from the text alone whether a folder is a full path. A long-path prefix is handled first
 * and allows backslashes only; otherwise the drive form and then the share form are tried, with
 * slashToo letting "/" separate too.
 */
#include "recording/full_path.h"

#include <cstddef>

namespace quelltap {
namespace {

bool isLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool isSeparator(char16_t c, bool slashToo) { return c == u'\\' || (slashToo && c == u'/'); }

// "X:" and a separator.
bool isDrivePath(const char16_t* s, bool slashToo) {
    // Stops at the first mismatch, so a text shorter than three units is not read past its
    // terminating zero.
    return isLetter(s[0]) && s[1] == u':' && isSeparator(s[2], slashToo);
}

// "server\share..." after the two leading separators: both parts non-empty.
bool isShareRest(const char16_t* s, bool slashToo) {
    std::size_t i = 0;
    while (s[i] != 0 && !isSeparator(s[i], slashToo)) ++i;
    // A server with nothing after it is refused here, which also keeps s + i + 1 below within the
    // text.
    if (i == 0 || s[i] == 0) return false;
    // "." and "?" as the server are the device and the long-path prefixes, not servers.
    if (i == 1 && (s[0] == u'.' || s[0] == u'?')) return false;
    const char16_t* share = s + i + 1;
    return share[0] != 0 && !isSeparator(share[0], slashToo);
}

// With ignoreCase only s is raised to capitals, so prefix must be given in capitals.
bool startsWith(const char16_t* s, const char16_t* prefix, bool ignoreCase) {
    for (; *prefix != 0; ++s, ++prefix) {
        char16_t c = *s;
        if (ignoreCase && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != *prefix) return false;
    }
    return true;
}

}  // namespace

bool isFullWindowsPath(const char16_t* folder) {
    if (folder == nullptr) return false;
    if (startsWith(folder, u"\\\\?\\", false)) {
        const char16_t* rest = folder + 4;
        if (isDrivePath(rest, false)) return true;
        return startsWith(rest, u"UNC\\", true) && isShareRest(rest + 4, false);
    }
    if (isDrivePath(folder, true)) return true;
    return isSeparator(folder[0], true) && isSeparator(folder[1], true) &&
           isShareRest(folder + 2, true);
}

bool isFullPath(const char16_t* folder) {
#ifdef _WIN32
    return isFullWindowsPath(folder);
#else
    return folder != nullptr && (folder[0] == u'/' || isFullWindowsPath(folder));
#endif
}

}  // namespace quelltap
