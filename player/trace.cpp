/*
 * Keeps a session's record in two optional files, one of JSON lines and one of raw sample bytes.
 * open comes before the writing calls, which pass over a file that is not open. The writers share
 * one mutex, so lines from different threads never interleave, and flush before releasing it. open
 * and the destructor take no lock, so neither may overlap with a writer.
 */
#include "trace.h"

#include <stdexcept>

namespace player {

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass the test for control
    // characters.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {  // texts are UTF-8, which JSON takes as it is
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

Trace::~Trace() {
    if (trace_) std::fclose(trace_);
    if (tap_) std::fclose(tap_);
}

void Trace::open(const std::string& tracePath, const std::string& tapPath) {
    if (!tracePath.empty() && !(trace_ = std::fopen(tracePath.c_str(), "w")))
        throw std::runtime_error("cannot write the trace " + tracePath);
    // If this throws, a trace file already opened stays open until the destructor closes it.
    if (!tapPath.empty() && !(tap_ = std::fopen(tapPath.c_str(), "wb")))
        throw std::runtime_error("cannot write the tap " + tapPath);
}

void Trace::block(const BlockInfo& info, const unsigned char* samples, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (trace_) {
        // tapBytes_ is still the total before this block, hence its offset in the tap: two blocks
        // of 4096 bytes log 0, then 4096.
        std::fprintf(trace_,
                     "{\"block\":%llu,\"track\":%d,\"frame\":%llu,\"frames\":%u,\"rate\":%u,"
                     "\"bits\":%u,\"channels\":%u,\"tap\":%llu,\"bytes\":%u}\n",
                     static_cast<unsigned long long>(info.index), info.track + 1,
                     static_cast<unsigned long long>(info.firstFrame), info.frames,
                     info.format.sampleRate, info.format.bitsPerSample, info.format.channels,
                     static_cast<unsigned long long>(tapBytes_), static_cast<unsigned>(bytes));
        std::fflush(trace_);
    }
    if (tap_) {
        std::fwrite(samples, 1, bytes, tap_);
        std::fflush(tap_);
    }
    tapBytes_ += bytes;
}

void Trace::event(const std::string& kind,
                  std::initializer_list<std::pair<const char*, std::string>> fields) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!trace_) return;
    std::string line = "{\"event\":" + jsonString(kind);
    // Names and values go in unescaped: the pair "to" and "5" adds ,"to":5 with a bare number.
    for (const auto& f : fields) line += std::string(",\"") + f.first + "\":" + f.second;
    line += "}\n";
    std::fputs(line.c_str(), trace_);
    std::fflush(trace_);
}

}  // namespace player

namespace player {

void Trace::line(const std::string& json) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!trace_) return;
    std::fputs((json + "\n").c_str(), trace_);
    std::fflush(trace_);
}

}  // namespace player
