#pragma once
/// \file
/// Where the card model and its world side write text: a log line, a status
/// report, an answer to a command. Each host of the model brings its own sink (a
/// string in a program, a buffer of pool memory in a kernel driver); the model
/// only ever appends, and never learns how much room there is.

#include <stddef.h>
#include <stdint.h>

#include "AdcSimApi.h"

namespace adccard {

/// A sink the model appends text to; each host implements Put.
class ADC_SIM_API TextSink {
public:
    void Text(const char* text);  ///< zero-terminated
    /// Appends `length` bytes of `text`.
    void Text(const char* text, size_t length);
    /// Appends one character.
    void Char(char c) { Put(&c, 1); }
    /// Appends `value` in decimal.
    void Unsigned(uint64_t value);
    /// Appends `value` in decimal, with its sign.
    void Signed(int64_t value);
    /// `value` rounded to `decimals` decimals (half to even), without trailing zeros
    /// or a trailing point: "25", "-16.757975". For |value| x 10^decimals below
    /// 2^62; anything else (and NaN) is written as "?".
    void Fixed(double value, unsigned decimals);
    /// At least `digits` hexadecimal digits, without a prefix.
    void Hex(uint32_t value, unsigned digits, bool upper = false);
    /// `text` with every byte outside printable ASCII, and the backslash, written
    /// as `\xNN` (`\t`, `\r` and `\n` as such), and no more than `limit` bytes of it: a
    /// longer text is cut and ends in "...".
    void Quoted(const char* text, size_t length, size_t limit);

protected:
    ~TextSink() = default;
    /// For implementations: takes `length` bytes of `text`.
    virtual void Put(const char* text, size_t length) = 0;
};

}  // namespace adccard
