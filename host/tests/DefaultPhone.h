#pragma once
// What the tests know of the simulated phone's default world, and of a line's
// settings, shared by the test programs.

#include <termios.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace adchosttest {

// Every result edit's text after the first Read All against the default phone.
inline const std::map<std::string, std::string> kFirstReading = {
    {"ed_meas_idbat", "1880"},
    {"ed_meas_tbat", "400"},
    {"ed_meas_vchr", "4950000"},
    {"ed_meas_vbat", "3800000"},
    {"ed_meas_vchr_usb", "5010000"},
    {"ed_idbat", "47000"},
    {"ed_tbat", "25"},
    {"ed_ibat", "-350"},
    {"ed_vbat", "3800"},
    {"ed_meas_trf", "880"},
    {"ed_idpcb", "600"},
    {"ed_idacc", "1250000"},
    {"ed_trf", "31"},
    {"ed_tbbic", "42"},
};

// A line's settings as they were found: modes and speed.
inline void ExpectSettingsAsFound(const termios& now, const termios& found)
{
    EXPECT_EQ(now.c_lflag, found.c_lflag);
    EXPECT_EQ(now.c_iflag, found.c_iflag);
    EXPECT_EQ(now.c_oflag, found.c_oflag);
    EXPECT_EQ(now.c_cflag, found.c_cflag);
    EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&found));
}

}  // namespace adchosttest
