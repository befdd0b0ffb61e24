#pragma once
/// \file
/// A simulated I/O port space. Card models attach at their port base; a port no
/// model claims reads 0xFF and ignores writes, like an empty bus. The world side
/// of a test can refuse any one access by its number, or every access from a
/// number on, and can keep a log of every access.

#include <cstdint>
#include <vector>

#include "AdcSimApi.h"
#include "PortSpace.h"

/// What a card model offers the port space: byte reads and writes at an offset
/// from its port base.
class ADC_SIM_API PortCardModel {
public:
    virtual ~PortCardModel();
    /// The byte the port at `offset` answers.
    virtual std::uint8_t Read(std::uint16_t offset) = 0;
    /// A byte written to the port at `offset`.
    virtual void Write(std::uint16_t offset, std::uint8_t value) = 0;
};

/// Simulated I/O ports: card models attached at their bases, every access counted, refused on demand and
/// logged.
class ADC_SIM_API SimPortSpace final : public PortSpace {
public:
    /// One port access, as logged.
    struct Access {
        /// The port.
        std::uint16_t port;
        std::uint8_t value;  ///< the byte written, or the byte read (0 when refused)
        /// A write rather than a read.
        bool write;
        /// The space refused it.
        bool refused;
    };

    /// Claims the `count` ports from `base` on (a window that passes 0xFFFF goes
    /// on at 0) for `model`, which must outlive its attachment. Where windows
    /// overlap the model attached last answers.
    void Attach(PortCardModel& model, std::uint16_t base, std::uint32_t count);
    /// Releases every window of `model`.
    void Detach(PortCardModel& model);

    /// Accesses are numbered from 0 in the order they are made, refused ones
    /// included; AccessCount is the number of the next one.
    std::uint64_t AccessCount() const { return count_; }
    /// Refuses the one access of number `number` (replacing an earlier choice).
    void RefuseAccess(std::uint64_t number);
    /// Refuses access `number` and every later one.
    void RefuseFrom(std::uint64_t number);
    /// Refuses no access any more.
    void RefuseNone();
    /// The accesses refused so far.
    std::uint64_t RefusedCount() const { return refused_; }

    /// The log is off until switched on; switching it on keeps what it holds.
    void SetLogging(bool on, std::size_t reserve = 0);
    /// Whether accesses are logged.
    bool Logging() const { return logging_; }
    /// The accesses logged, oldest first.
    const std::vector<Access>& Log() const { return log_; }
    /// Empties the log.
    void ClearLog() { log_.clear(); }

    bool Request(std::uint16_t base, std::uint32_t count) override;
    bool In(std::uint16_t port, std::uint8_t& value) override;
    bool Out(std::uint16_t port, std::uint8_t value) override;

private:
    struct Window {
        PortCardModel* model;
        std::uint16_t base;
        std::uint32_t count;
    };
    bool Refuse(std::uint64_t number) const { return number == refuseOne_ || number >= refuseFrom_; }
    PortCardModel* Find(std::uint16_t port, std::uint16_t& offset) const;

    std::vector<Window> windows_;
    std::vector<Access> log_;
    std::uint64_t count_ = 0;
    std::uint64_t refused_ = 0;
    std::uint64_t refuseOne_ = UINT64_MAX;
    std::uint64_t refuseFrom_ = UINT64_MAX;
    bool logging_ = false;
};
