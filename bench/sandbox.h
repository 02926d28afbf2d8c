#pragma once
// A fresh temporary folder for one benchmark run: it becomes the working directory (the report log lands
// there), and HOME points into it with the desktop's and the console's own location variables unset, so a
// run never reads or writes the user's real configuration or documents. Child processes inherit it. The
// environment is restored and the folder removed when the object goes.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace bench {

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }

private:
    void Set(const std::string& name, const std::optional<std::string>& value);

    std::filesystem::path dir_;
    std::filesystem::path oldCwd_;
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace bench
