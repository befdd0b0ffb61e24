/*
 * Turns the command line into SoakOptions, runs the chosen parts and returns RunSoak's result as
 * the exit code. Options are read from left to right, a repeated one overriding the earlier; the
 * first bad one ends the program with 2 before a part has run. The phone part is handed over as a
 * function, so the soak itself needs no knowledge of the plug-in.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "PhoneSoak.h"
#include "Soak.h"

using namespace adctools;

namespace {

void Usage()
{
    std::fprintf(
        stderr,
        "usage: adc-soak [--cycles N] [--passes N] [--bound-kib N] [--only PART,...] [--plugin FILE]\n"
        "  --cycles N     acquisition cycles per simulated card (default 100000)\n"
        "  --passes N     Read All passes on the in-process phone (default 100000)\n"
        "  --bound-kib N  memory growth allowed after the warm-up (default 1024)\n"
        "  --only PARTS   some of wdm,isa,legacy,driver,phone (default all)\n"
        "  --plugin FILE  the panel plug-in for the phone part (default: ADC.so beside adc-soak)\n");
}

bool Number(const char* text, unsigned long long& out)
{
    char* end = nullptr;
    // strtoull would take "-5" and wrap it to a huge value, so a leading minus is refused first.
    if (!text || !*text || *text == '-') return false;
    out = std::strtoull(text, &end, 10);
    // The whole text must be digits to its end, so "10x" fails, and so does 0.
    return *end == '\0' && out > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    SoakOptions o;
    std::string plugin = DefaultPluginPath();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long long n = 0;
        // A missing or bad number fails this test and falls to the last branch, so "--cycles 0" is
        // reported as a bad argument.
        if ((a == "--cycles" || a == "--passes" || a == "--bound-kib") && Number(v, n)) {
            if (a == "--cycles")
                o.cycles = n;
            else if (a == "--passes")
                o.passes = n;
            else
                o.boundKiB = static_cast<long>(n);
            ++i;
        } else if (a == "--plugin" && v) {
            plugin = v;
            ++i;
        } else if (a == "--only" && v) {
            // The list replaces the default parts. Empty pieces are dropped: "isa,,wdm" gives isa
            // and wdm, run in that order.
            o.cards.clear();
            std::stringstream list(v);
            for (std::string part; std::getline(list, part, ',');)
                if (!part.empty()) o.cards.push_back(part);
            ++i;
        } else {
            if (a != "--help") std::fprintf(stderr, "adc-soak: bad argument '%s'\n", a.c_str());
            Usage();
            return a == "--help" ? 0 : 2;
        }
    }
    // The lambda refers to the local `plugin`, which outlasts RunSoak.
    o.phone = [&plugin](const SoakOptions& options) { return SoakPhone(options, plugin); };
    return RunSoak(o);
}
