/*
 * Calls adcctl's entry function inside the test process with two string streams in place of its
 * outputs, so a test gets the exit status and both texts back as values and no child program is
 * started.
 */
#pragma once
// adcctl run in-process, with what it printed.

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "Adcctl.h"

namespace adctoolstest {

struct RunResult {
    int status;
    std::string out, err;
};

inline RunResult Adcctl(std::initializer_list<const char*> args)
{
    std::vector<const char*> argv = {"adcctl"};
    argv.insert(argv.end(), args);
    std::ostringstream out, err;
    const int status = adctools::RunAdcctl(int(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

inline RunResult Adcctl(const std::vector<std::string>& args)
{
    // The pointers borrow the characters of `args`, which the caller's vector keeps alive until
    // the run has returned.
    std::vector<const char*> argv = {"adcctl"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = adctools::RunAdcctl(int(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

}  // namespace adctoolstest
