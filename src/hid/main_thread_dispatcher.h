#pragma once
// The reader's way into the main thread: one synchronous call that runs a function there. Plain C++, so
// the reader does not depend on the toolkit; the Qt side supplies the implementation.

#include <functional>

namespace hid {

class MainThreadDispatcher {
public:
    virtual ~MainThreadDispatcher() = default;

    // Runs `fn` on the main thread and returns when it has run; an exception that `fn` threw is rethrown
    // here. Called on the main thread itself, `fn` runs at once. Returns false, without running `fn`, when
    // the main thread no longer takes calls (the program is ending): the caller must not wait for it then.
    virtual bool RunOnMainThread(const std::function<void()>& fn) = 0;
};

} // namespace hid
