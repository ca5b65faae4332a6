// A lock that hands itself over in the order it was asked for. The block step takes the
// recorder's lock for every block, back to back when the host delivers audio as fast as it can;
// with an ordinary mutex the audio thread can take it again before a waiting user-interface
// thread ever gets its turn, so a Stop could wait for seconds. Here a waiting thread is served
// as soon as the current holder lets go.
#pragma once

#include <condition_variable>
#include <mutex>

namespace quelltap {

class FairMutex {
public:
    void lock() {
        std::unique_lock<std::mutex> guard(mutex_);
        const unsigned long ticket = next_++;
        if (ticket == serving_) return;
        ++waiting_;
        turn_.wait(guard, [&] { return serving_ == ticket; });
        --waiting_;
    }

    void unlock() {
        bool wake;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            ++serving_;
            wake = waiting_ > 0;
        }
        if (wake) turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    unsigned long next_ = 0;
    unsigned long serving_ = 0;
    int waiting_ = 0;
};

}  // namespace quelltap
