/*
 * Turns what a facade test asks of the world side into the driver's text commands and reads the
 * answers back. Commands that change the card go through World, which fails the test on a refusal,
 * while Requests and Status parse the replies to "log" and "status". All of them reach the driver
 * through Send, which a derived class supplies.
 */
#include "DriverCardUnderTest.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "AdcControlCodes.h"

namespace adccardtest {

void DriverCardUnderTest::SetTemperature(TemperatureSensor sensor, double celsius)
{
    const char* kind = sensor == TemperatureSensor::Pt100        ? "pt100"
                       : sensor == TemperatureSensor::AnalogChip ? "analog"
                                                                 : "tsic";
    char line[96];
    // 17 significant digits bring the double back from text unchanged.
    std::snprintf(line, sizeof line, "sensor %s\ntemperature %.17g", kind, celsius);
    World(line);
}

void DriverCardUnderTest::AnswerTemperatureBytes(std::uint32_t bytes)
{
    AnswerBytes(AdcControl::RefTemRead, bytes);
}

std::vector<std::string> DriverCardUnderTest::Requests() const
{
    std::string answer;
    std::vector<std::string> lines;
    if (!Send("log", answer)) {
        ADD_FAILURE() << "log: " << answer;
        return lines;
    }
    std::istringstream in(answer);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A closing "ok" ends the reply and is no request of the card.
    if (!lines.empty() && lines.back() == "ok") lines.pop_back();
    return lines;
}

void DriverCardUnderTest::ExpectedPoint(std::uint32_t i, std::uint32_t accumulations, std::uint32_t& w1,
                                        std::uint32_t& w2) const
{
    WdmCardModel::Point(seed_, i, accumulations, w1, w2);
}

void DriverCardUnderTest::World(const std::string& commands) const
{
    std::string answer;
    if (!Send(commands, answer)) ADD_FAILURE() << commands << ": " << answer;
}

long long DriverCardUnderTest::Status(const std::string& name) const
{
    std::string answer;
    // Unlike World, this reports no test failure: the caller sees only -1.
    if (!Send("status", answer)) return -1;
    std::istringstream in(answer);
    for (std::string key, value; in >> key >> value;)
        if (key == name) return std::strtoll(value.c_str(), nullptr, 0);
    return -1;
}

std::string DriverCardUnderTest::Hex(std::uint32_t v)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%x", unsigned(v));
    return s;
}

}  // namespace adccardtest
