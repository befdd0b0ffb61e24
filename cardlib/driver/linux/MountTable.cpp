/*
 * Finds a mount's type by scanning /proc/self/mountinfo and comparing each line's unescaped mount
 * point with the path asked for.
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
        // `\040` is octal for 32, so `/a\040b` becomes `/a b`; a backslash without three
        // characters after it is copied unchanged.
        if (s[i] == '\\' && i + 3 < s.size()) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::string MountedTypeAt(const std::string& point)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line, type;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, up, dev, root, where;
        fields >> id >> up >> dev >> root >> where;
        if (Unescape(where) != point) continue;
        // A varying number of optional fields precedes the separator, so the type cannot be found
        // by position.
        const std::string::size_type dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        rest >> type;
    }
    return type;
}

}  // namespace adccard
