#include "windows_device_watch.h"

#include <system_error>

namespace hid::windows_os {

WNDPROC PREVWNDPROC = nullptr;
bool INPROCES = false;

namespace {

// The watch whose handler WndCallback calls: the latest one created, none once it has gone.
WindowsDeviceWatch* DEVICEWATCH = nullptr;

void RegisterWatchClass(HINSTANCE instance) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = WindowsDeviceWatch::ClassName;
    // A second watch finds the class registered already.
    if (!RegisterClassExA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot register the device-change window class");
}

} // namespace

WindowsDeviceWatch::WindowsDeviceWatch(Handler handler) : handler_(std::move(handler)) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterWatchClass(instance);
    // No parent and never shown: a hidden top-level window.
    wnd_ = WindowHandle(
        CreateWindowExA(0, ClassName, "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr));
    if (!wnd_)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot create the device-change window");
    DEVICEWATCH = this;
    PREVWNDPROC = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(wnd_.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WndCallback)));
}

WindowsDeviceWatch::~WindowsDeviceWatch() {
    // The window's last messages (its destruction) still pass through WndCallback, without a handler.
    if (DEVICEWATCH == this)
        DEVICEWATCH = nullptr;
}

LRESULT CALLBACK WndCallback(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (Msg == WM_DEVICECHANGE && DEVICEWATCH && DEVICEWATCH->handler_) {
        TMessage message;
        message.Msg = Msg;
        message.WParam = static_cast<std::int64_t>(wParam);
        try {
            DEVICEWATCH->handler_(message);
        } catch (...) {
            // Nothing can be reported from inside the system's dispatch; the message still goes on.
        }
    }
    LRESULT result = 0;
    if (!INPROCES) {
        INPROCES = true;
        result = CallWindowProcA(PREVWNDPROC, Wnd, Msg, wParam, lParam);
    }
    INPROCES = false;
    return result;
}

} // namespace hid::windows_os
