/*
 * Gives tests a private folder on disk and two helpers that write and read whole files as raw
 * bytes. The folder exists as long as its TempFolder object, so paths taken from it must not be
 * used after that object is gone.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace velmo::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
#ifdef _WIN32
        // No mkdtemp: a random name, taken only when create_directory made it.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() /
                                   ("velmo-app-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
            }
        }
        if (path_.empty()) {
            throw std::runtime_error("cannot create a temporary folder");
        }
#else
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmo-app-XXXXXX").string();
        // mkdtemp writes the real name over the X's in this buffer, so the string must be
        // modifiable and is the path afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        path_ = pattern;
#endif
    }
    ~TempFolder() {
        // With an error code a failed removal is ignored; an exception leaving a destructor would
        // end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Two copies would both delete the one folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened also ends here, because the write then fails.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace velmo::testing
