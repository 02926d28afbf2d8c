#pragma once
// The device-change watch on Windows: a hidden top-level window (broadcasts reach top-level windows only,
// not message-only ones) whose procedure is replaced with WndCallback. WndCallback hands every
// WM_DEVICECHANGE to the watch's handler and passes every message on to the window's previous procedure.
// Everything here runs on the thread that created the window; that thread's message loop delivers to it.

#include "device_change_message.h"
#include "hid_windows_raii.h"

#include <functional>

namespace hid::windows_os {

// The window's procedure before the replacement; every message that WndCallback passes on goes to it.
extern WNDPROC PREVWNDPROC;
// True while WndCallback is passing a message on to PREVWNDPROC. A message that arrives meanwhile (sent
// from inside the previous procedure) is not passed on; it gets 0 and clears the flag.
extern bool INPROCES;

// The replacement window procedure. It reaches the handler of the latest watch created, while that lives.
LRESULT CALLBACK WndCallback(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam);

class WindowsDeviceWatch {
public:
    // Runs for every WM_DEVICECHANGE, with Msg and WParam (the event code) filled, before the message is
    // passed on. An exception it throws ends there: none may cross the system's message dispatch.
    using Handler = std::function<void(const TMessage& Message)>;

    // Creates the window on the calling thread and installs WndCallback. Throws std::system_error when the
    // window cannot be created (no window station, for example).
    explicit WindowsDeviceWatch(Handler handler);
    // Destroys the window; call it on the thread that created the watch.
    ~WindowsDeviceWatch();
    WindowsDeviceWatch(const WindowsDeviceWatch&) = delete;
    WindowsDeviceWatch& operator=(const WindowsDeviceWatch&) = delete;

    HWND Wnd() const { return wnd_.get(); }
    void SetHandler(Handler handler) { handler_ = std::move(handler); }

    // The window class of the hidden window.
    static constexpr const char* ClassName = "ZenitrakDeviceWatch";

private:
    friend LRESULT CALLBACK WndCallback(HWND, UINT, WPARAM, LPARAM);

    Handler handler_;
    WindowHandle wnd_;
};

} // namespace hid::windows_os
