/*
 * Reads /proc/self/mountinfo into a list of mount points and types, and answers questions from
 * that list alone. MountTable opens the file afresh on each call and keeps nothing. MountedTypeAt
 * does its own reading, while MayReachAFuseMount takes a table already read, so one reading can
 * serve many paths.
 */
#include "MountTable.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace adccard {

namespace {

// Mount points in /proc/self/mountinfo escape blanks as octal sequences.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Three characters must follow the backslash: "\040" becomes 32, a blank, and a shorter
        // tail is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size()) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool AtOrBelow(const std::string& path, const std::string& point)
{
    if (point == "/") return !path.empty() && path[0] == '/';
    // The prefix must end at a slash or at the end of the path: /mnt/card2 is not below /mnt/card.
    return path.compare(0, point.size(), point) == 0 &&
           (path.size() == point.size() || path[point.size()] == '/');
}

}  // namespace

std::vector<MountEntry> MountTable()
{
    std::ifstream in("/proc/self/mountinfo");
    std::vector<MountEntry> table;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, up, dev, root, where;
        fields >> id >> up >> dev >> root >> where;
        // The number of optional fields before the dash varies, so the type cannot be found by
        // counting.
        const std::string::size_type dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        MountEntry e{Unescape(where), {}};
        rest >> e.type;
        table.push_back(std::move(e));
    }
    return table;
}

std::string MountedTypeAt(const std::string& point)
{
    std::string type;
    for (const MountEntry& e : MountTable())
        if (e.point == point) type = e.type;
    return type;
}

bool MayReachAFuseMount(const std::vector<MountEntry>& table, const std::string& path)
{
    for (const MountEntry& e : table) {
        if (e.point == path) return true;
        if ((e.type == "fuse" || e.type.rfind("fuse.", 0) == 0 || e.type == "fuseblk") &&
            AtOrBelow(path, e.point))
            return true;
    }
    return false;
}

}  // namespace adccard
