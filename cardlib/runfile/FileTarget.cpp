/*
 * Follows a name one link at a time and then classifies what stands at the end. Each round
 * resolves the folders first, tests for /proc, and only then looks at the last component, so a
 * descriptor is recognised before its link is read. The resolved path and the kind are set
 * together for the caller.
 */
#include "FileTarget.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace adccard {

namespace {

// As many hops as the system itself follows before it gives up (ELOOP).
constexpr int kMostLinks = 40;

bool UnderProc(const fs::path& p)
{
    // Normalising folds dots first, so "/proc/../tmp/x" does not count. The slash in the prefix
    // keeps "/process" out.
    const std::string text = p.lexically_normal().generic_string();
    return text == "/proc" || text.rfind("/proc/", 0) == 0;
}

const char* What(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory:
        return "a folder";
    case fs::file_type::character:
        return "a character device";
    case fs::file_type::block:
        return "a block device";
    case fs::file_type::fifo:
        return "a FIFO";
    case fs::file_type::socket:
        return "a socket";
    default:
        return "not a regular file";
    }
}

}  // namespace

FileTarget ResolveFileTarget(const std::string& name)
{
    FileTarget t;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(name), ec);
    if (ec) p = name;
    auto process = [&t] {
        t.kind = FileTarget::Kind::kProcess;
        t.what = "a descriptor of a process (under /proc), not a file in a folder";
        return t;
    };
    for (int hop = 0;; ++hop) {
        // The folders on the way, links among them, resolved as the system would.
        const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
        // Only the parent is resolved; the last component stays unresolved so that symlink_status
        // can still see a link there.
        if (!ec) p = folder / p.filename();
        if (UnderProc(p)) {
            t.path = p.string();
            return process();
        }
        const fs::file_status own = fs::symlink_status(p, ec);
        if (!fs::is_symlink(own) || hop == kMostLinks) break;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) break;
        // A relative link counts from its own folder: "../c" read from /a/b gives /a/../c, which
        // the next round turns into /c.
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    t.path = p.string();
    const fs::file_status status = fs::status(p, ec);
    if (!fs::exists(status)) {
        t.kind = FileTarget::Kind::kNew;
    } else if (fs::is_regular_file(status)) {
        t.kind = FileTarget::Kind::kRegular;
    } else {
        t.kind = fs::is_directory(status) ? FileTarget::Kind::kFolder : FileTarget::Kind::kOther;
        t.what = What(status.type());
    }
    return t;
}

}  // namespace adccard
