/*
 * Presents the core's request log as C++ values and turns one such value back into the text the
 * core writes for it. Log brings a cached vector up to date at each call.
 */
#include "WdmCardModel.h"

#include "StringSink.h"

namespace {

CardRequest FromLogged(const adccard::LoggedRequest& r)
{
    const std::uint32_t kept = r.inLength < sizeof r.in ? r.inLength : std::uint32_t{sizeof r.in};
    return {r.read, r.code, std::vector<std::uint8_t>(r.in, r.in + kept), r.outCapacity, r.refused};
}

}  // namespace

const std::vector<CardRequest>& WdmCardModel::Log() const
{
    const std::uint32_t kept = core_.LogLength();
    // Requests since the last copy are appended, unless the log was cleared or
    // has let go of entries the copy holds.
    const bool onlyGrew = logClears_ == core_.LogClears() && core_.LogTotal() >= logCopied_ &&
                          log_.size() + (core_.LogTotal() - logCopied_) <= kept;
    if (!onlyGrew) {
        log_.clear();
        logCopied_ = core_.LogTotal() - kept;
        logClears_ = core_.LogClears();
    }
    // The running number of the oldest entry still kept: with 5 requests logged and 3 kept it is
    // 2, so request 4 is core entry 2.
    const std::uint64_t first = core_.LogTotal() - kept;
    for (; logCopied_ < core_.LogTotal(); ++logCopied_)
        log_.push_back(FromLogged(core_.LogEntry(static_cast<std::uint32_t>(logCopied_ - first))));
    return log_;
}

std::string WdmCardModel::Describe(const CardRequest& request)
{
    adccard::LoggedRequest r{};
    r.read = request.read;
    r.code = request.code;
    // The full length is passed on even where the loop below copies fewer bytes.
    r.inLength = static_cast<std::uint32_t>(request.in.size());
    for (std::size_t i = 0; i < request.in.size() && i < sizeof r.in; ++i) r.in[i] = request.in[i];
    r.outCapacity = request.outCapacity;
    r.refused = request.refused;
    std::string s;
    adccard::StringSink sink(s);
    adccard::WdmCardCore::Describe(r, sink);
    return s;
}
