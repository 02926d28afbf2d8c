// The one registry value the unit asks for: "Personal" below a key of the current user, read only.
#include "file_system.h"
#include "params.h"

#include <stdexcept>
#include <string>
#include <vector>
#include <windows.h>

namespace params {

namespace {

// Closes an open registry key when it goes.
class RegistryKey {
public:
    RegistryKey(HKEY root, const std::string& path) {
        if (RegOpenKeyExW(root, WideFromUtf8(path).c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~RegistryKey() {
        if (key_)
            RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

constexpr const char* ValueName = "Personal";
constexpr const wchar_t* WideValueName = L"Personal";

} // namespace

std::string GET_USER_KEY(const std::string& KEY) {
    // Key paths below a root have no leading backslash.
    const std::string path = KEY.starts_with('\\') ? KEY.substr(1) : KEY;
    const RegistryKey key(HKEY_CURRENT_USER, path);
    if (!key.get())
        return {};
    // Asks for the size first; the value may grow in between, so ask again until it fits. Read in its wide
    // form, so a folder such as C:\Users\José\Documents arrives as UTF-8 whatever the system's code page.
    std::vector<wchar_t> data;
    DWORD type = 0;
    for (;;) {
        DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LSTATUS status =
            RegQueryValueExW(key.get(), WideValueName, nullptr, &type,
                             data.empty() ? nullptr : reinterpret_cast<BYTE*>(data.data()), &size);
        const std::size_t units = (size + sizeof(wchar_t) - 1) / sizeof(wchar_t);
        if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && data.empty() && size > 0)) {
            data.resize(units);
            continue;
        }
        if (status != ERROR_SUCCESS)
            return {};
        data.resize(size / sizeof(wchar_t));
        break;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw std::runtime_error(std::string("Invalid data type for '") + ValueName + "'");
    // As stored: a text value may or may not carry its terminating NUL.
    const std::wstring_view text(data.data(), data.size());
    return Utf8FromWide(text.substr(0, text.find(L'\0')));
}

} // namespace params
