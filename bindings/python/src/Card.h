#pragma once
// adc.Card: one card driven through CADC, with Python's conventions on top: bad
// arguments raise ValueError before the card is touched, failing status codes
// raise adc.CardError, the data arrive as a numpy array.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "CADC.h"
#include "CardError.h"
#include "Platform.h"

namespace adcpython {

class Card {
public:
    // `platform` is None (the system's platform) or an adc.sim.Platform, which the
    // Card keeps alive. Raises ValueError for an unknown card type and TypeError
    // for anything else as a platform.
    Card(long long cardType, pybind11::object platform);
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    void Configure(long long trigger, long long port);
    void Start(long long length, long long accumulations, long long trigger, long long port);
    bool IsOver();
    // Polls until the acquisition is over, with the interpreter lock released
    // between the checks for signals; None waits without limit.
    void Wait(std::optional<double> timeout);
    // A new (2, n) uint32 array, its rows handed to DataRead as data1 and data2.
    pybind11::array_t<std::uint32_t> Read();
    void Stop();
    void StopAll();
    double Temperature(long long sensor);
    bool SwitchReady();
    bool SwitchSuccess(bool requireBit5);

    int CardType() const { return type_; }
    const pybind11::object& PlatformObject() const { return platform_; }
    adc_long Length();
    adc_long Accumulations();
    int Trigger();
    int Bits();

    // A peripheral line: CADC's read or write member for it, checked.
    template <class T>
    T ReadLine(int (CADC::*read)(T&), const char* operation)
    {
        T value{};
        Check(Locked([&](CADC& adc) { return (adc.*read)(value); }), operation);
        return value;
    }
    template <class T>
    void WriteLine(int (CADC::*write)(T), T value, const char* operation)
    {
        Check(Locked([&](CADC& adc) { return (adc.*write)(value); }), operation);
    }

private:
    std::unique_lock<std::mutex> Lock() { return std::unique_lock(*lock_); }
    // `call(adc)` with the card's lock held; its result.
    template <class F>
    auto Locked(F&& call)
    {
        const auto held = Lock();
        return call(*adc_);
    }
    // An answer of 1 or 0; any other answer is a status code.
    static bool YesNo(int answer, const char* operation);

    int type_;
    pybind11::object platform_;  // declared before adc_, which uses it, so it goes after
    std::mutex own_;
    std::mutex* lock_;
    std::unique_ptr<CADC> adc_;
};

void BindCard(pybind11::module_& m);

}  // namespace adcpython
