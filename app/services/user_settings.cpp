/*
 * Saves the chosen key pair as one line of text in the settings folder and readies that folder for
 * the portal's token. A pair asked for on this run passes through ResolveKeyPair to SaveKeyPair;
 * otherwise LoadKeyPair reads the earlier one back from the same path. A folder or file that
 * cannot be used comes back as nullopt, false or an empty path, so the run can go on with the
 * default pair.
 */
#include "app/services/user_settings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace clickvane {

namespace {

namespace fs = std::filesystem;

// Texts are UTF-8 inside the program; the path type is told so.
fs::path PathOf(const std::string& folder, std::string_view file) {
    fs::path path(std::u8string(folder.begin(), folder.end()));
    return path / std::u8string(file.begin(), file.end());
}

bool MakeFolder(const std::string& folder) {
    if (folder.empty())
        return false;
    std::error_code error;
    fs::path path(std::u8string(folder.begin(), folder.end()));
    fs::create_directories(path, error);
    // create_directories returns false for a folder that already exists, so success is judged by
    // whether the folder is there now.
    return fs::is_directory(path, error);
}

}  // namespace

std::optional<input::KeyPair> LoadKeyPair(const std::string& folder) {
    if (folder.empty())
        return std::nullopt;
    std::ifstream in(PathOf(folder, kKeyPairFile), std::ios::binary);
    if (!in)
        return std::nullopt;
    // A pair's name is short; a longer file is not a saved pair.
    std::string text(64, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than 64 bytes puts the stream in a failed state, so the byte count decides
    // what was read.
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return input::ParseKeyPair(text);
}

bool SaveKeyPair(const std::string& folder, input::KeyPair pair) {
    if (!MakeFolder(folder))
        return false;
    std::ofstream out(PathOf(folder, kKeyPairFile), std::ios::binary | std::ios::trunc);
    out << input::KeyPairName(pair) << '\n';
    // Closing flushes the buffer, so a full disk shows in the state returned below.
    out.close();
    return static_cast<bool>(out);
}

input::KeyPair ResolveKeyPair(const std::optional<input::KeyPair>& asked,
                              const std::string& folder) {
    if (asked) {
        // The result is dropped: the pair holds for this run even when it cannot be saved.
        SaveKeyPair(folder, *asked);
        return *asked;
    }
    return LoadKeyPair(folder).value_or(input::kDefaultKeyPair);
}

std::string PortalTokenPath(const std::string& folder) {
    if (!MakeFolder(folder))
        return {};
    return folder + "/" + std::string(kPortalTokenFile);
}

input::KeyBackendPlaces KeyBackendPlacesFor(const std::string& folder) {
    input::KeyBackendPlaces places;
    places.portalTokenPath = PortalTokenPath(folder);
    places.notice = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    };
    return places;
}

}  // namespace clickvane
