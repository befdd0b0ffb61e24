#pragma once
// adc._adc.CardCore: one card driven through CADC, under the package's adc.Card
// (adc/_card.py), which adds Python's conventions on top. Bad arguments raise
// ValueError before the card is touched; failing status codes, values the card
// cannot vouch for and device failures raise adc.CardError.
//
// No call holds the interpreter lock while it talks to the card. A card on a
// simulated platform is driven from the calling thread; a card on the system's
// platform is driven from a thread of its own, so that a driver that stops
// answering leaves the caller free to give up at its time limit or on Ctrl-C
// (the request itself stays in the system until the driver answers it).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "CADC.h"
#include "CardKind.h"

namespace adcpython {

class CardWorker;
struct Outcome;
struct Job;

class Card {
public:
    // `platform` is None (the system's platform) or an adc.sim.Platform, which the
    // Card keeps alive. Raises ValueError for an unknown card type and TypeError
    // for anything else as a platform. Selects nothing: Configure does.
    //
    // The numbers arrive as the caller's Python objects and are checked here
    // (Arguments.h): a wrong type is TypeError, a value out of range ValueError,
    // both naming the argument, whatever the size of the int.
    Card(pybind11::handle cardType, pybind11::object platform);
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    void Configure(pybind11::handle trigger, pybind11::handle port);
    void Start(pybind11::handle length, pybind11::handle accumulations, pybind11::handle trigger,
               pybind11::handle port);
    bool IsOver();
    // Until the acquisition is over; TimeoutError after `timeout` seconds (None:
    // no limit; see Timeout in Arguments.h).
    void Wait(pybind11::handle timeout);
    // The data of the finished acquisition, into `out` (a (2, n) uint32 array,
    // n at least what the card delivers) or a new array; the array, or a view of
    // `out` holding the points delivered.
    // `out`'s rows may not overlap.
    pybind11::array Read(pybind11::handle timeout, pybind11::object out);
    void Stop();
    void StopAll();
    double Temperature(pybind11::handle sensor);
    bool SwitchReady();
    bool SwitchSuccess(bool requireBit5);
    // Stops an acquisition this Card started and left running, and lets the card
    // go; every later call raises. Safe to call again.
    void Close();
    bool Closed() const { return closed_; }

    // One peripheral line, by its index in the binding's table of lines.
    long long ReadLine(int line);
    void WriteLine(int line, pybind11::handle value);

    int CardType() const { return kind_->code; }
    const adccard::CardKind& Kind() const { return *kind_; }
    const pybind11::object& PlatformObject() const { return platform_; }
    // What the last successful start asked for, as the card runs it; 0 before.
    long long Length() const { return length_; }
    long long Accumulations() const { return accumulations_; }
    int Trigger() const { return trigger_; }
    int Port() const { return port_; }
    bool Configured() const { return configured_; }
    bool Running() const { return running_; }
    bool TemperatureOn() const { return !kind_->configureStartsSensor || sensorOn_; }

private:
    // Runs `call` on the card, with the interpreter lock released, and gives up
    // at `timeout` (TimeoutError) or on a signal's exception. Raises for a closed
    // Card. The outcome of `call` is in the returned object.
    template <class F>
    std::shared_ptr<Outcome> Run(const char* operation, F&& call,
                                 std::optional<double> timeout = std::nullopt);
    std::shared_ptr<Outcome> RunOnWorker(const char* operation, std::function<void(CADC&, Outcome&)> call,
                                         std::optional<double> timeout);
    // ValueError naming `operation` once Close ran.
    void RefuseIfClosed(const char* operation) const;
    // Raises adc.CardError for a failing status, with the device's reason where
    // it has one.
    void Check(const Outcome& outcome, const char* operation, const char* detail = nullptr) const;
    void WaitUntilOver(std::optional<double> timeout, const char* operation);
    // Hands `job` to the Card's thread and waits for it without the interpreter
    // lock. A signal's exception, or `late` (which raises) at `deadline`, gives
    // the job up: it is cancelled and kept as abandoned_.
    void Await(const std::shared_ptr<Job>& job, std::chrono::steady_clock::time_point deadline,
               const std::function<void()>& late);

    const adccard::CardKind* kind_;
    pybind11::object platform_;  // declared before worker_, which uses it, so it goes after
    std::unique_ptr<CardWorker> worker_;
    std::shared_ptr<Job> abandoned_;  // the last call given up on, which may still hold the card
    bool closed_ = false;
    bool configured_ = false;
    bool running_ = false;  // this Card started an acquisition and did not stop it
    bool sensorOn_ = false;
    long long length_ = 0;
    long long accumulations_ = 0;
    int trigger_ = 0;
    int port_ = 0x240;
};

void BindCard(pybind11::module_& m);

}  // namespace adcpython
