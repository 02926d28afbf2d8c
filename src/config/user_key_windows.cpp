// The one registry value the unit asks for: "Personal" below a key of the current user, read only.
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
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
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

} // namespace

std::string GET_USER_KEY(const std::string& KEY) {
    // Key paths below a root have no leading backslash.
    const std::string path = KEY.starts_with('\\') ? KEY.substr(1) : KEY;
    const RegistryKey key(HKEY_CURRENT_USER, path);
    if (!key.get())
        return {};
    // Asks for the size first; the value may grow in between, so ask again until it fits.
    std::vector<char> data;
    DWORD type = 0;
    for (;;) {
        DWORD size = static_cast<DWORD>(data.size());
        const LSTATUS status =
            RegQueryValueExA(key.get(), ValueName, nullptr, &type,
                             data.empty() ? nullptr : reinterpret_cast<BYTE*>(data.data()), &size);
        if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && data.empty() && size > 0)) {
            data.resize(size);
            continue;
        }
        if (status != ERROR_SUCCESS)
            return {};
        data.resize(size);
        break;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw std::runtime_error(std::string("Invalid data type for '") + ValueName + "'");
    // As stored: a text value may or may not carry its terminating NUL.
    std::string text(data.begin(), data.end());
    const auto end = text.find('\0');
    return end == std::string::npos ? text : text.substr(0, end);
}

} // namespace params
