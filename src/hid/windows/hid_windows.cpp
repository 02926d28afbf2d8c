#include "hid_windows.h"

#include "hid_windows_handle.h"
#include "hid_windows_raii.h"
#include "windows_device_watch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <vector>

namespace hid {

namespace windows_os {

namespace {

// The 64-bit layouts the enumeration relies on.
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8);
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == 4);
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);

constexpr DWORD DetailRecordSize = 8; // the detail record's size field, as 64-bit Windows requires it
constexpr std::size_t DetailPathOffset = 4;

// The present HID interfaces, one device information set for the whole enumeration. The interface record
// and the remembered detail length carry over from one index to the next.
class WindowsDeviceInfoSet : public HidDeviceInfoSet {
public:
    WindowsDeviceInfoSet() {
        HidD_GetHidGuid(&hidGuid_);
        // An invalid set is not an error here: the first enumeration call fails and the count is 0.
        set_ = DeviceInfoSet(
            SetupDiGetClassDevsA(&hidGuid_, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
        interface_.cbSize = sizeof(interface_);
    }

    EnumStep Interface(std::uint32_t index) override {
        if (!SetupDiEnumDeviceInterfaces(set_.get(), nullptr, &hidGuid_, index, &interface_))
            return {EnumStep::Kind::End, {}, {}};

        // Size query: it fails for lack of a buffer and reports the detail record's length.
        DWORD requiredLength2 = requiredLength_;
        SetupDiGetDeviceInterfaceDetailA(set_.get(), &interface_, nullptr, 0, &requiredLength2, nullptr);
        requiredLength_ = LOWORD(requiredLength2);
        const WORD predictedLength = requiredLength_;

        // Never smaller than the record's fixed part, which the size field is written into; the request is
        // still told the predicted length, so a length too short for the path makes it fail.
        std::vector<char> buffer(
            std::max<std::size_t>(predictedLength, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)), 0);
        std::memcpy(buffer.data(), &DetailRecordSize, sizeof(DetailRecordSize));
        requiredLength2 = requiredLength_;
        if (!SetupDiGetDeviceInterfaceDetailA(
                set_.get(), &interface_, reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data()),
                predictedLength, &requiredLength2, nullptr))
            return {EnumStep::Kind::DetailFailed, {}, {}};
        requiredLength_ = LOWORD(requiredLength2);

        // The path up to its NUL, and never past the buffer.
        const char* path = buffer.data() + DetailPathOffset;
        const std::size_t room = buffer.size() - DetailPathOffset;
        return {EnumStep::Kind::Path, std::string(path, strnlen(path, room)), {}};
    }

private:
    GUID hidGuid_{};
    DeviceInfoSet set_;
    SP_DEVICE_INTERFACE_DATA interface_{};
    WORD requiredLength_ = 0;
};

} // namespace

std::unique_ptr<HidDeviceInfoSet> WindowsHidOs::Enumerate() {
    return std::make_unique<WindowsDeviceInfoSet>();
}

std::unique_ptr<HidHandle> WindowsHidOs::Open(const std::string& path, OpenMode mode) {
    return OpenHidPath(path, mode);
}

void WindowsHidOs::SetDeviceChangeSink(std::function<void()> sink) {
    // One hidden window for the process, made on the main thread and destroyed by it at exit.
    static std::unique_ptr<WindowsDeviceWatch> watch;
    WindowsDeviceWatch::Handler handler = [sink = std::move(sink)](const TMessage& Message) {
        if (sink && Message.WParam == DBT_DEVNODES_CHANGED)
            sink();
    };
    if (watch) {
        watch->SetHandler(std::move(handler));
        return;
    }
    try {
        watch = std::make_unique<WindowsDeviceWatch>(std::move(handler));
    } catch (const std::system_error&) {
        // No window: the device list does not follow changes, everything else works.
    }
}

} // namespace windows_os

std::shared_ptr<HidOs> MakeNativeHidOs() {
    return std::make_shared<windows_os::WindowsHidOs>();
}

} // namespace hid
