#pragma once
// Where the card model and its world side write text: a log line, a status
// report, an answer to a command. Each host of the model brings its own sink (a
// string in a program, a buffer of pool memory in a kernel driver); the model
// only ever appends, and never learns how much room there is.

#include <stddef.h>
#include <stdint.h>

#include "AdcSimApi.h"

namespace adccard {

class ADC_SIM_API TextSink {
public:
    void Text(const char* text);  // zero-terminated
    void Text(const char* text, size_t length);
    void Char(char c) { Put(&c, 1); }
    void Unsigned(uint64_t value);
    void Signed(int64_t value);
    // At least `digits` hexadecimal digits, without a prefix.
    void Hex(uint32_t value, unsigned digits, bool upper = false);
    // `text` with every byte outside printable ASCII, and the backslash, written
    // as \xNN (\t, \r and \n as such), and no more than `limit` bytes of it: a
    // longer text is cut and ends in "...".
    void Quoted(const char* text, size_t length, size_t limit);

protected:
    ~TextSink() = default;
    virtual void Put(const char* text, size_t length) = 0;
};

}  // namespace adccard
