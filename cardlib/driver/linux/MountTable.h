#pragma once
// What the kernel's mount table says of one place. Read from the table, never
// from the place itself: a mount whose driver has stopped answering would keep
// the one who looks waiting in the kernel.

#include <string>

namespace adccard {

// The file system type mounted at `point` (an absolute path without links, as
// the table writes it), the last mount there if several are stacked; "" when
// nothing is mounted there.
std::string MountedTypeAt(const std::string& point);

}  // namespace adccard
