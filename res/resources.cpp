/*
 * Looks up embedded files by exact name with a linear scan of a table; the copying getter goes
 * through the view getter, so both return nothing for an unknown name.
 */
#include "res/resources.h"

namespace clickvane {
std::span<const uint8_t> GetResourceView(std::string_view name) {
    for (size_t i = 0; i < res::kEmbeddedFileCount; ++i) {
        const res::EmbeddedFile& file = res::kEmbeddedFiles[i];
        // Should a name occur twice, the first entry wins.
        if (name == file.name)
            return {file.data, file.size};
    }
    return {};
}

std::vector<uint8_t> GetResource(std::string_view name) {
    std::span<const uint8_t> view = GetResourceView(name);
    return std::vector<uint8_t>(view.begin(), view.end());
}

std::vector<std::string> GetResourceNames() {
    std::vector<std::string> names;
    for (size_t i = 0; i < res::kEmbeddedFileCount; ++i)
        names.emplace_back(res::kEmbeddedFiles[i].name);
    return names;
}

}  // namespace clickvane
