// The player's record of a session, for checking recordings afterwards: a trace file of JSON
// lines (one per block handed to the plug-in, one per user action and track change), and a tap
// file with the bytes of every block, in the order they were played.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>

#include "audio/playback.h"

namespace player {

// A JSON string literal of 8-bit text; bytes from 0x80 up come out as \u0080..\u00ff, so a
// reader gets the original bytes back by encoding the text as Latin-1.
std::string jsonString(const std::string& text);

class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Either path may be empty (that record is not written). Throws std::runtime_error.
    void open(const std::string& tracePath, const std::string& tapPath);

    // Called on the audio thread for every block, before the plug-in sees it.
    void block(const BlockInfo& info, const unsigned char* samples, std::size_t bytes);

    // One event with its fields; values are JSON already (use jsonString for texts).
    void event(const std::string& kind,
               std::initializer_list<std::pair<const char*, std::string>> fields);
    // One line composed by the caller, a JSON object.
    void line(const std::string& json);

private:
    std::mutex mutex_;
    std::FILE* trace_ = nullptr;
    std::FILE* tap_ = nullptr;
    std::uint64_t tapBytes_ = 0;
};

}  // namespace player
