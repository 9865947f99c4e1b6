// A fresh folder under the temporary directory for one test, removed with
// everything in it (permissions restored first, so a test may lock it down).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace clickvane::testsupport {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag = "test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("clickvane-" + tag + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    std::filesystem::path File(const std::string& name) const { return std::filesystem::path(path_) / name; }
    std::filesystem::path operator/(const std::string& name) const { return File(name); }
    // Writes bytes (any contiguous container of chars or bytes) to a file in
    // the folder and returns its path.
    template <typename Bytes>
        requires requires(const Bytes& b) { b.data(); b.size(); }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string file = Path(name);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    std::string Write(const std::string& name, std::string_view bytes) const {
        return Write<std::string_view>(name, bytes);
    }

private:
    std::string path_;
};

}  // namespace clickvane::testsupport
