#pragma once
#include <cstdio>
#include <memory>

namespace params {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// An open C file, closed when it goes.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

} // namespace params
