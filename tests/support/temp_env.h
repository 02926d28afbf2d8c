#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace testsupport {

// A fresh temporary folder that becomes the working directory, with HOME, XDG_* and the console's own
// variables pointed into it, so no test ever touches the user's real configuration or documents.
// Everything is restored and removed when the object goes.
class TempEnv {
public:
    TempEnv();
    ~TempEnv();
    TempEnv(const TempEnv&) = delete;
    TempEnv& operator=(const TempEnv&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    // Sets (or with std::nullopt unsets) an environment variable until the object goes.
    void set(const std::string& name, const std::optional<std::string>& value);

private:
    std::filesystem::path dir_;
    std::filesystem::path oldCwd_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// Reads a whole file as bytes.
std::string readFile(const std::filesystem::path& path);
// Writes bytes to a file, replacing it.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace testsupport
