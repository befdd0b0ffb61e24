#include "DriverCore.h"

#include <cerrno>

#include "StringSink.h"

namespace adccard {

namespace {

constexpr std::uint32_t kRecordBytes = 8;

}  // namespace

DriverCore::DriverCore(std::uint32_t seed) : model_(seed) {}

int DriverCore::Control(Opening& opening, adc_control_request& request)
{
    opening.ended = false;
    request.returned = 0;
    if (request.in_length > ADC_CONTROL_BYTES || request.out_length > ADC_CONTROL_BYTES) return EINVAL;
    std::uint32_t returned = 0;
    if (!model_.Control(request.code, request.in, request.in_length, request.out, request.out_length,
                        returned))
        return EIO;
    // Passed on as the card gives it, so a card told to overstate its answers
    // reaches the client as it would through the in-process driver.
    request.returned = returned;
    return 0;
}

int DriverCore::Read(Opening& opening, std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (offset % kRecordBytes != 0 || size % kRecordBytes != 0) return EINVAL;
    if (offset == 0 && opening.ended) {
        opening.ended = false;
        return 0;
    }
    constexpr std::uint64_t memory = std::uint64_t{WdmCardModel::kMemoryPoints} * kRecordBytes;
    if (size == 0) return 0;
    if (offset >= memory) {
        opening.ended = true;
        return 0;
    }
    // A read(2) longer than one FUSE transfer (up to 1 MiB here, more than the card
    // holds) arrives in pieces; a later piece reads the card again and keeps its part.
    const std::uint64_t end = offset + size;
    if (end > 0xFFFFFFFFu) return EINVAL;
    // Read in place into the caller's buffer, whose room a repeated read reuses.
    out.resize(end);
    std::uint32_t got = 0;
    if (!model_.Read(out.data(), static_cast<std::uint32_t>(end), got)) {
        out.clear();
        return EIO;
    }
    out.resize(got > offset ? got : offset);
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    // A read that delivered nothing has told its reader the end already.
    if (out.size() < size && (offset > 0 || !out.empty())) opening.ended = true;
    return 0;
}

bool DriverCore::Grant(Opening& opening, long long pid)
{
    if (holder_) return false;
    holder_ = &opening;
    holderPid_ = pid;
    world_.SetHolder(pid);
    world_.Opened();
    return true;
}

void DriverCore::Release(Opening& opening)
{
    if (holder_ != &opening) return;
    holder_ = nullptr;
    holderPid_ = 0;
    world_.SetHolder(0);
    world_.Closed();
}

bool DriverCore::TakeStall() { return world_.TakeStall(); }

bool DriverCore::Command(std::string_view text, std::string& reply)
{
    StringSink sink(reply);
    return world_.Command(text.data(), text.size(), sink);
}

const char* DriverCore::Help()
{
    static const std::string text = [] {
        std::string s;
        StringSink sink(s);
        WdmCardWorld::Help(sink);
        return s;
    }();
    return text.c_str();
}

std::string DriverCore::Status() const
{
    std::string s;
    StringSink sink(s);
    world_.Status(sink);
    return s;
}

}  // namespace adccard
