#pragma once
// What the kernel's mount table says of one place. Read from the table, never
// from the place itself: a mount whose driver has stopped answering would keep
// the one who looks waiting in the kernel.

#include <string>
#include <vector>

namespace adccard {

struct MountEntry {
    std::string point;  // absolute, without links, as the table writes it
    std::string type;   // "ext4", "fuse.adc-card", ...
};

// Every mount of this process's namespace, in the table's order.
std::vector<MountEntry> MountTable();

// The file system type mounted at `point` (an absolute path without links, as
// the table writes it), the last mount there if several are stacked; "" when
// nothing is mounted there.
std::string MountedTypeAt(const std::string& point);

// Whether looking at `path` could reach into a FUSE file system, whose driver
// may not answer: something is mounted at `path` itself, or a FUSE file system
// at it or at one of the folders above it.
bool MayReachAFuseMount(const std::vector<MountEntry>& table, const std::string& path);

}  // namespace adccard
