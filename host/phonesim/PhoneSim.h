#pragma once
// The simulated phone on the master side of a pseudo-terminal. A host opens the
// slave side (DevicePath()) as if it were the phone's serial line. The simulator
// serves the line from a thread of its own, so that a host blocking its own thread
// in an exchange is answered all the same.
//
// Command lines end in CR or LF; each is recorded, echoed when the phone's echo is
// on, then answered by the PhoneModel after the answer delay (and whatever lateness
// a fault adds). Lines are taken up one at a time: one that arrives while an
// earlier answer is still due waits for it, as with a busy phone. The world side
// (the model, the delay, the schedule) may be changed at any time from any thread;
// a change applies from the next command on. What a schedule's line events did (a
// second opener, a restart) is recorded and told to the event listener.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PhoneModel.h"
#include "PhoneSchedule.h"

namespace adchost {

class PhoneSim {
public:
    PhoneSim() = default;
    ~PhoneSim();
    PhoneSim(const PhoneSim&) = delete;
    PhoneSim& operator=(const PhoneSim&) = delete;

    // Creates the pseudo-terminal and starts serving it. Returns false with Error()
    // set when the system has no pseudo-terminal to give.
    bool Start();
    // Stops serving and closes the line; the host's side sees a hangup. Idempotent.
    void Stop();
    bool Running() const;
    const std::string& DevicePath() const { return devicePath_; }
    const std::string& Error() const { return error_; }

    // Changes the world side under the simulator's lock.
    void Configure(const std::function<void(PhoneModel&)>& change);
    void SetAnswerDelay(std::chrono::milliseconds delay);
    // While held, the phone takes commands up (and echoes them) but gives no answer
    // until the hold is lifted, however long that takes.
    void Hold(bool held);
    // From the next command on, the n-th command line received (from 0) is answered
    // as the schedule's step n says, over what the model and the delay say.
    void SetSchedule(PhoneSchedule schedule);

    // Every command line received so far, without terminators, in order.
    std::vector<std::string> Commands() const;
    void ClearCommands();
    // Waits until at least `count` commands were received, or `timeout` passed.
    bool WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until at least `count` answers were written to the line, or `timeout` passed.
    bool WaitForAnswers(std::size_t count, std::chrono::milliseconds timeout) const;

    // What a schedule's line event did.
    struct LineEvent {
        enum class Kind {
            OpenerRefused,  // the second opener did not get the line
            OpenerGotIt,    // it got the line, and talked on it
            Restarted,      // the line's holder was sent the signal
            NoRestart,      // no other program held the line: nobody was sent it
        };
        Kind kind;
        std::string text;  // for a person
    };
    std::vector<LineEvent> LineEvents() const;
    // Told each line event as it happens, on the simulator's thread.
    void SetEventListener(std::function<void(const LineEvent&)> listener);

private:
    struct Piece {
        std::chrono::milliseconds pause{0};  // before the bytes
        std::string bytes;
    };

    void Serve();
    void HandleLine(const std::string& line);
    // The answer's bytes in the pieces the step sends them in, its unsolicited
    // lines in place and its line ends in its form.
    static std::vector<Piece> Pieces(const PhoneReply& reply, const PhoneStep* step, std::size_t n);
    void Record(LineEvent event);
    void Restart(int signal);
    void OpenAsSecondProgram();
    bool WaitOrStop(std::chrono::milliseconds delay);
    void WriteAll(const std::string& bytes);
    void CloseFds();

    int master_ = -1;
    int slave_ = -1;  // kept open so that the master never sees "no slave"
    int wake_ = -1;   // eventfd that ends waits when Stop is asked
    std::string devicePath_;
    std::string error_;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable received_;
    PhoneModel model_;
    std::chrono::milliseconds delay_{0};
    PhoneSchedule schedule_;
    std::size_t taken_ = 0;  // command lines taken up so far, the schedule's count
    std::vector<std::string> commands_;
    std::size_t answered_ = 0;
    bool running_ = false;
    bool hungUp_ = false;
    bool held_ = false;
    bool stopping_ = false;
    std::condition_variable released_;
    std::vector<LineEvent> events_;
    std::function<void(const LineEvent&)> eventListener_;
    std::thread opener_;
};

}  // namespace adchost
