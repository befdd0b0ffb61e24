#pragma once
// A folder of a test's own under the system's temporary folder, removed with
// everything in it when the object goes, so that a failing assertion (which
// returns from the test early) leaves nothing behind in /tmp.
//
//   ScratchFolder dir("adc-plugin");
//   ASSERT_TRUE(dir.Made()) << dir.Error();
//   std::ofstream(dir / "ADC.so") << ...;

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <stdlib.h>

namespace adctesting {

class ScratchFolder {
public:
    // Makes /tmp/PREFIX-XXXXXX (under $TMPDIR when set) with a unique name.
    explicit ScratchFolder(const std::string& prefix = "adc-test")
    {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string name = (base / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(name.data()) == nullptr) {
            error_ = "cannot make a scratch folder " + name + ": " + std::strerror(errno);
            return;
        }
        path_ = name;
    }
    ~ScratchFolder() { Remove(); }

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ScratchFolder(ScratchFolder&& other) noexcept
        : path_(std::exchange(other.path_, {})), error_(std::move(other.error_))
    {
    }

    bool Made() const { return !path_.empty(); }
    const std::string& Error() const { return error_; }
    const std::filesystem::path& Path() const { return path_; }
    std::string String() const { return path_.string(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

    // Removes the folder now (a test that must see it gone); quiet when it is.
    void Remove()
    {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        path_.clear();
    }

private:
    std::filesystem::path path_;
    std::string error_;
};

}  // namespace adctesting
