#pragma once
// A private X server (Xvfb) for the window tests, started once per test program
// and stopped at its end, so that no server outlives the tests.

#include <string>

namespace adchosttest {

class XServer {
public:
    ~XServer();
    // Starts Xvfb on a free display and points DISPLAY at it. False with `why` set
    // when there is no Xvfb or it does not come up.
    bool Start(std::string& why);
    void Stop();
    const std::string& Display() const { return display_; }

private:
    int pid_ = -1;
    std::string display_;
};

}  // namespace adchosttest
