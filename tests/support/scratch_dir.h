// A fresh folder under the temporary directory for one test, removed with
// everything in it (permissions restored first, so a test may lock it down).
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace clickvane::testsupport {

class ScratchDir {
  public:
    explicit ScratchDir(const std::string& tag = "test") {
        // A random name created exclusively (create_directory fails on an
        // existing entry), like mkdtemp, which Windows lacks.
        std::error_code ec;
        const auto base = std::filesystem::temp_directory_path(ec);
        if (ec)
            return;
        std::random_device seed;
        std::mt19937_64 random(seed());
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::string name = "clickvane-" + tag + "-";
            for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
            const auto candidate = base / name;
            if (std::filesystem::create_directory(candidate, ec)) {
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, ec);
                path_ = candidate.string();
            }
        }
    }
    ~ScratchDir() {
        if (path_.empty())
            return;
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    std::filesystem::path File(const std::string& name) const {
        return std::filesystem::path(path_) / name;
    }
    std::filesystem::path operator/(const std::string& name) const { return File(name); }
    // Writes bytes (any contiguous container of chars or bytes) to a file in
    // the folder and returns its path.
    template <typename Bytes>
    requires requires(const Bytes& b) {
        b.data();
        b.size();
    }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string file = Path(name);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    std::string Write(const std::string& name, std::string_view bytes) const {
        return Write<std::string_view>(name, bytes);
    }

  private:
    std::string path_;
};

}  // namespace clickvane::testsupport
