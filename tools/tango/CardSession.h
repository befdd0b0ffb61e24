#pragma once
// One card as the TANGO device serves it: the card's one owner for the life of
// the server, whatever clients come and go. It holds CADC on the platform the
// device's properties name (the system's, a driver's folder, or an in-process
// simulated card), the settings the next acquisition starts with, and the data of
// the last one that ended. Every member takes the session's lock, so the device's
// commands and its watcher thread may call it from any thread; nothing here knows
// TANGO, so the rules can be read without it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CADC.h"
#include "CardKind.h"

namespace adctango {

struct CardSetup {
    int cardType = kAdcWdmCard;
    int port = 0x240;
    std::string deviceRoot;        // empty: the system platform (which honours ADC_DEVICE_ROOT)
    long long simulatedSeed = -1;  // >= 0: the in-process simulated card with this seed
};

// Thrown for everything a client asked that cannot be done; `what()` is for people.
struct Refused {
    std::string reason;  // a short word: "OutOfRange", "Running", "CardFault", ...
    std::string text;
};

enum class CardState { On, Running, Fault };

// The data of one whole acquisition: word 1 of every point, then word 2, in
// one block, as Data's image (two rows) and Acquire's answer carry them.
struct Acquisition {
    std::uint64_t number = 0;  // 1 for the first acquisition that ended, and so on
    std::size_t points = 0;
    std::vector<std::uint32_t> words;  // 2 x points
};

class CardSession {
public:
    explicit CardSession(const CardSetup& setup);
    ~CardSession();
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    const adccard::CardKind& Kind() const { return kind_; }
    bool Simulated() const { return setup_.simulatedSeed >= 0; }

    // Settings for the next Start; refused outside the card's ranges.
    void SetLength(long long value);
    void SetAccumulations(long long value);
    void SetTrigger(long long value);
    void SetSensor(const std::string& name);
    long long Length() const;
    long long Accumulations() const;
    long long Trigger() const;
    std::string Sensor() const;

    // Takes the card (again): a fresh CADC and ADConfig. On failure the state is
    // Fault with the reason and Refused is thrown.
    void Configure();
    void Start();
    void Stop();
    void StopAll();

    // What the watcher does: while an acquisition runs, whether it ended; when it
    // did, its data are read and kept, and true is answered once for it. While
    // idle, a cheap request tells whether the card still answers; in Fault, the
    // card is taken again now and then. Never throws.
    bool Poll();

    CardState State() const;
    std::string Status() const;
    std::uint64_t AcquisitionCount() const;
    int LastStatusCode() const;
    // Its name for people, as it reads for the operation that answered it.
    std::string LastStatusName() const;
    // The last acquisition that ended (number 0 and no points before the first).
    // It is never changed: a new acquisition is a new object.
    std::shared_ptr<const Acquisition> Last() const;

    // For the watcher: waits until an acquisition runs or `limit` has passed
    // (or Wake is called), so that a Start is followed at once.
    void WaitWhileIdle(std::chrono::milliseconds limit);
    void Wake();

    // The temperature in degC; Refused when the card fails the request. `valid`
    // is false where the converter is at an end of the sensor's span: a
    // saturated sensor, not a temperature.
    double Temperature(bool& valid);

    // The peripheral lines (the WDM card's); Refused on a card without them.
    unsigned long ReadLine(int line);
    void WriteLine(int line, unsigned long value);
    bool SwitchReady();

    enum Line { kRelay, kLed, kKey, kPowerMonitor, kSwitch, kLines };
    static const char* LineName(int line);
    static unsigned long LineHighest(int line);

private:
    struct Platform;
    void RefuseWhileRunning(const char* what) const;
    void RefuseInFault() const;
    void Fail(const std::string& operation, int code);  // sets Fault, throws
    void Note(const std::string& operation, int code);  // the last status and who answered it
    bool TakeCard(std::string& why);
    void ReadData();

    CardSetup setup_;
    const adccard::CardKind& kind_;
    mutable std::mutex lock_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<CADC> adc_;
    CardState state_ = CardState::Fault;
    std::string status_;
    int lastCode_ = 0;
    std::string lastOperation_;  // the card library member that answered lastCode_
    long long length_;
    long long startedLength_ = 0;  // the length the running acquisition was started with
    long long accumulations_ = 1;
    long long trigger_ = 0;
    int sensor_ = kAdcPt100;
    std::shared_ptr<const Acquisition> last_ = std::make_shared<Acquisition>();
    std::condition_variable started_;
    bool woken_ = false;
    unsigned idlePolls_ = 0;
};

const char* StateName(CardState state);

}  // namespace adctango
