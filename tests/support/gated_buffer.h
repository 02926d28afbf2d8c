#pragma once
// A stream buffer whose writes wait until the test opens it: a pipe nobody reads, a terminal paused with
// Ctrl+S.
#include <condition_variable>
#include <mutex>
#include <sstream>

namespace testsupport {

class GatedBuffer : public std::stringbuf {
public:
    void Open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        Wait();
        return std::stringbuf::xsputn(s, n);
    }
    int_type overflow(int_type c) override {
        Wait();
        return std::stringbuf::overflow(c);
    }

private:
    void Wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

} // namespace testsupport
