/*
 * Passes each port access through the refusal test and then to the model whose window holds the
 * port. In and Out draw their numbers from one counter, so a refusal number counts reads and
 * writes together. A refused access never reaches a model, but it is still counted and, with
 * logging on, logged.
 */
#include "SimPortSpace.h"

#include <algorithm>

PortCardModel::~PortCardModel() = default;

void SimPortSpace::Attach(PortCardModel& model, std::uint16_t base, std::uint32_t count)
{
    windows_.push_back({&model, base, std::min<std::uint32_t>(count, 0x10000)});
}

void SimPortSpace::Detach(PortCardModel& model)
{
    std::erase_if(windows_, [&](const Window& w) { return w.model == &model; });
}

// The single number and the starting number are kept apart, so both refusals can be in force
// together.
void SimPortSpace::RefuseAccess(std::uint64_t number) { refuseOne_ = number; }
void SimPortSpace::RefuseFrom(std::uint64_t number) { refuseFrom_ = number; }

void SimPortSpace::RefuseNone()
{
    refuseOne_ = UINT64_MAX;
    refuseFrom_ = UINT64_MAX;
}

void SimPortSpace::SetLogging(bool on, std::size_t reserve)
{
    logging_ = on;
    if (on) log_.reserve(log_.size() + reserve);
}

// Requests succeed for any range and take no access number.
bool SimPortSpace::Request(std::uint16_t, std::uint32_t) { return true; }

PortCardModel* SimPortSpace::Find(std::uint16_t port, std::uint16_t& offset) const
{
    for (auto w = windows_.rbegin(); w != windows_.rend(); ++w) {
        // The 16-bit cast makes windows wrap: base 0xFFF0 and port 0x0005 give offset 0x15.
        const auto off = static_cast<std::uint16_t>(port - w->base);
        if (off < w->count) {
            offset = off;
            return w->model;
        }
    }
    return nullptr;
}

bool SimPortSpace::In(std::uint16_t port, std::uint8_t& value)
{
    const bool refused = Refuse(count_++);
    // A refused read logs this 0 and leaves the caller's value untouched.
    std::uint8_t got = 0;
    if (refused) {
        ++refused_;
    } else {
        std::uint16_t offset = 0;
        PortCardModel* model = Find(port, offset);
        got = model != nullptr ? model->Read(offset) : 0xFF;
        value = got;
    }
    if (logging_) log_.push_back({port, got, false, refused});
    return !refused;
}

bool SimPortSpace::Out(std::uint16_t port, std::uint8_t value)
{
    const bool refused = Refuse(count_++);
    if (refused) {
        ++refused_;
    } else {
        std::uint16_t offset = 0;
        if (PortCardModel* model = Find(port, offset)) model->Write(offset, value);
    }
    if (logging_) log_.push_back({port, value, true, refused});
    return !refused;
}
