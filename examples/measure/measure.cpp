// A small measuring program over the card library: configure the card, start an
// acquisition, wait for it with a time limit, read the data, print a summary and
// the card's temperature. It runs on the simulated WDM card unless --system is
// given, which drives the system's card through its driver.
//
//   measure [--system] [--length N] [--accumulations N] [--timeout SECONDS]
#include <adc/AdcStatus.h>
#include <adc/CADC.h>
#include <adc/CardKind.h>
#include <adc/SimWdmCard.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

bool Ok(const char* step, int code)
{
    if (code == kAdcOk) return true;
    std::fprintf(stderr, "measure: %s failed: %d (%s)\n", step, code, AdcStatusName(code));
    return false;
}

void Summarise(const char* name, const std::vector<adc_ulong>& words)
{
    const auto [low, high] = std::minmax_element(words.begin(), words.end());
    double sum = 0;
    for (adc_ulong w : words) sum += w;
    std::printf("%s: min %lu, mean %.2f, max %lu\n", name, static_cast<unsigned long>(*low),
                sum / static_cast<double>(words.size()), static_cast<unsigned long>(*high));
}

}  // namespace

int main(int argc, char** argv)
{
    bool system = false;
    long length = 1024, accumulations = 16;
    double timeout = 5.0;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--system") == 0) {
            system = true;
        } else if (std::strcmp(argv[i], "--length") == 0 && hasValue) {
            length = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--accumulations") == 0 && hasValue) {
            accumulations = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--timeout") == 0 && hasValue) {
            timeout = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: measure [--system] [--length N] [--accumulations N] [--timeout SECONDS]\n");
            return 2;
        }
    }

    // The simulated card's world side sets what the instrument presents.
    std::unique_ptr<SimWdmCard> sim;
    std::unique_ptr<CADC> adc;
    if (system) {
        adc = std::make_unique<CADC>();
    } else {
        sim = std::make_unique<SimWdmCard>();
        sim->Model().SetTemperature(31.5);
        adc = std::make_unique<CADC>(sim->Platform());
    }

    const char trigger = 0;
    if (!Ok("ADConfig", adc->ADConfig(trigger, 0, kAdcWdmCard))) return 1;
    if (!Ok("ADStart", adc->ADStart(trigger, length, accumulations, 0, kAdcWdmCard))) return 1;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
        const int over = adc->IsAcqOver();
        if (over == 1) break;
        if (over != 0) {
            Ok("IsAcqOver", over);
            return 1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr, "measure: the acquisition did not end within %.1f s\n", timeout);
            adc->ADStop();
            return 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // The card may have adjusted the length to what it supports.
    const std::size_t points = static_cast<std::size_t>(std::max<adc_long>(adc->GetAdAcqlen(), 1));
    std::vector<adc_ulong> word1(points), word2(points);
    if (!Ok("DataRead", adc->DataRead(word1.data(), word2.data()))) return 1;
    if (!Ok("ADStop", adc->ADStop())) return 1;
    // What the library cannot tell by a status: data from a port with nothing at
    // it, and a sensor at the end of its span, are no measurements.
    const adccard::CardKind& kind = adccard::CardKindOf(kAdcWdmCard);
    if (adccard::DataFromFloatingBus(kind, word1.data(), word2.data(), static_cast<long long>(points))) {
        std::fprintf(stderr, "measure: nothing answers at the card's port: every word reads all ones\n");
        return 1;
    }
    std::printf("%zu points x %ld accumulations on the %s card\n", points,
                static_cast<long>(adc->GetAdAcqnum()) + 1, system ? "system's" : "simulated");
    Summarise("word 1", word1);
    Summarise("word 2", word2);

    float celsius = 0;
    if (!Ok("ReadTem", adc->ReadTem(celsius, kAdcPt100))) return 1;
    if (!adccard::ReadingInRange(*adccard::SensorOn(kind, kAdcPt100), celsius)) {
        std::fprintf(stderr,
                     "measure: the PT100 reads %.1f degrees Celsius, at the end of its range: it is "
                     "saturated or not connected\n",
                     celsius);
        return 1;
    }
    std::printf("temperature: %.1f degrees Celsius (PT100)\n", celsius);
    return 0;
}
