#pragma once
// The phone's unsolicited result codes: lines it sends of its own accord (a call
// ringing, a message stored, the network registration or signal changing), which
// belong to no command's answer wherever they come.
//
// A line is unsolicited when it is one of the codes, or begins with one followed by
// ':' or a blank ("+CREG: 1", "RING"), unless the command being answered asks for
// that code itself ("AT+CSQ" is answered "+CSQ: 17,99"). +CMT, +CDS and +CBM carry
// the message on a second line, which is unsolicited as well.

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace adchost {

class UnsolicitedCodes {
public:
    // The standard codes; Add puts more beside them.
    UnsolicitedCodes();

    static const std::vector<std::string>& Standard();
    // A code of the phone's own. Returns false (nothing added) for text that
    // cannot begin a line: empty, or holding CR or LF.
    bool Add(std::string code);
    const std::vector<std::string>& Codes() const { return codes_; }

    // True when `line` (without its terminator) is unsolicited in the answer to `command`.
    bool Matches(std::string_view line, std::string_view command) const;
    // True when the unsolicited `line` is followed by a line of its message.
    static bool HasBody(std::string_view line);

private:
    std::vector<std::string> codes_;
    std::bitset<256> firsts_;  // the bytes a code begins with
};

}  // namespace adchost
