#include "AtUnsolicited.h"

#include <algorithm>
#include <cctype>

namespace adchost {

namespace {

// The code `line` carries, when it carries `code`.
bool Carries(std::string_view line, std::string_view code)
{
    if (line.substr(0, code.size()) != code) return false;
    return line.size() == code.size() || line[code.size()] == ':' || line[code.size()] == ' ';
}

bool ContainsNoCase(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           }) != text.end();
}

}  // namespace

const std::vector<std::string>& UnsolicitedCodes::Standard()
{
    static const std::vector<std::string> codes{"RING",   "+CRING", "+CLIP", "+CCWA", "+CMTI",     "+CMT",
                                                "+CDSI",  "+CDS",   "+CBMI", "+CBM",  "+CREG",     "+CGREG",
                                                "+CEREG", "+CGEV",  "+CSQ",  "+CIEV", "+CUSD",     "+CTZV",
                                                "+CTZE",  "+CSSI",  "+CSSU", "+CPIN", "NO CARRIER"};
    return codes;
}

UnsolicitedCodes::UnsolicitedCodes() : codes_(Standard())
{
    for (const std::string& code : codes_) firsts_.set(static_cast<unsigned char>(code.front()));
}

bool UnsolicitedCodes::Add(std::string code)
{
    if (code.empty() || code.find_first_of("\r\n") != std::string::npos) return false;
    firsts_.set(static_cast<unsigned char>(code.front()));
    if (std::find(codes_.begin(), codes_.end(), code) == codes_.end()) codes_.push_back(std::move(code));
    return true;
}

bool UnsolicitedCodes::Matches(std::string_view line, std::string_view command) const
{
    if (line.empty() || !firsts_.test(static_cast<unsigned char>(line.front()))) return false;
    for (const std::string& code : codes_)
        if (Carries(line, code)) return !ContainsNoCase(command, code);
    return false;
}

bool UnsolicitedCodes::HasBody(std::string_view line)
{
    return Carries(line, "+CMT") || Carries(line, "+CDS") || Carries(line, "+CBM");
}

}  // namespace adchost
