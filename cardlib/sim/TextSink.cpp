#include "TextSink.h"

#include "SimMath.h"

namespace adccard {

void TextSink::Text(const char* text)
{
    size_t n = 0;
    while (text[n]) ++n;
    Put(text, n);
}

void TextSink::Text(const char* text, size_t length) { Put(text, length); }

void TextSink::Unsigned(uint64_t value)
{
    // The largest 64-bit value has exactly 20 digits.
    char digits[20];
    size_t n = 0;
    do {
        digits[sizeof digits - ++n] = char('0' + value % 10);
        value /= 10;
    } while (value);
    Put(digits + sizeof digits - n, n);
}

void TextSink::Signed(int64_t value)
{
    if (value < 0) {
        Char('-');
        // Negating after the conversion to unsigned also works for the smallest int64_t, whose
        // magnitude no int64_t can hold.
        Unsigned(0 - uint64_t(value));
    } else {
        Unsigned(uint64_t(value));
    }
}

void TextSink::Fixed(double value, unsigned decimals)
{
    if (decimals > 18) decimals = 18;
    uint64_t scale = 1;
    for (unsigned i = 0; i < decimals; ++i) scale *= 10;
    const double scaled = value * double(scale);
    if (!(scaled < 4.6e18 && scaled > -4.6e18)) {
        Char('?');
        return;
    }
    const int64_t units = RoundHalfEven(scaled);
    const uint64_t magnitude = units < 0 ? 0 - uint64_t(units) : uint64_t(units);
    if (units < 0) Char('-');
    Unsigned(magnitude / scale);
    char digits[18];
    uint64_t fraction = magnitude % scale;
    for (unsigned i = decimals; i > 0; --i) {
        digits[i - 1] = char('0' + fraction % 10);
        fraction /= 10;
    }
    unsigned n = decimals;
    while (n > 0 && digits[n - 1] == '0') --n;
    if (n == 0) return;
    Char('.');
    Put(digits, n);
}

void TextSink::Hex(uint32_t value, unsigned digits, bool upper)
{
    const char* const set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[8];
    size_t n = 0;
    do {
        text[sizeof text - ++n] = set[value & 0xF];
        value >>= 4;
    } while (value || (n < digits && n < sizeof text));
    Put(text + sizeof text - n, n);
}

void TextSink::Quoted(const char* text, size_t length, size_t limit)
{
    const bool cut = length > limit;
    // The limit counts input bytes; escapes can make the output longer.
    if (cut) length = limit;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t')
            Text("\\t");
        else if (c == '\r')
            Text("\\r");
        else if (c == '\n')
            Text("\\n");
        else if (c < 0x20 || c >= 0x7F || c == '\\') {
            Text("\\x");
            Hex(c, 2);
        } else {
            Char(char(c));
        }
    }
    if (cut) Text("...");
}

}  // namespace adccard
