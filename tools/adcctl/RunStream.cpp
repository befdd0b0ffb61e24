/*
 * Turns each acquisition into CSV, NDJSON or raw bytes and appends it to an output file. Take()
 * builds a whole record in the reused text_ buffer and hands it over in one Append(). Finish()
 * comes after the last one and commits the file, or only closes it when nothing was taken. taken_
 * links the two calls: it also decides whether the CSV header is still due.
 */
#include "RunStream.h"

#include <charconv>
#include <cmath>

#include "JsonObject.h"

namespace adctools {

namespace {

void Number(std::string& text, unsigned long long value)
{
    // The largest 64-bit value has 20 digits, so 24 chars suffice and the conversion cannot run
    // out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

void LittleEndian(std::string& bytes, std::uint32_t word)
{
    // Shifting keeps the byte order the same on every host: 0x01020304 gives 04 03 02 01.
    const char b[4] = {char(word & 0xFF), char(word >> 8 & 0xFF), char(word >> 16 & 0xFF), char(word >> 24)};
    bytes.append(b, 4);
}

}  // namespace

RunStream::RunStream(Format format, const std::string& path, std::ostream& standardOutput,
                     const std::string& card, long long accumulations)
    : format_(format),
      file_(path),
      standardOutput_(standardOutput),
      card_(card),
      accumulations_(accumulations)
{
}

const char* RunStream::Label() const
{
    switch (format_) {
    case Format::kCsv:
        return "CSV";
    case Format::kNdjson:
        return "NDJSON";
    case Format::kRaw:
        return "raw";
    }
    return "";
}

bool RunStream::Take(const adccard::Acquisition& a, std::string& why)
{
    const std::uint64_t number = a.number;
    const adc_ulong* word1 = a.Word1();
    const adc_ulong* word2 = a.Word2();
    const auto points = static_cast<std::size_t>(a.points);
    text_.clear();
    switch (format_) {
    case Format::kCsv:
        // taken_ grows only after a successful Append(), so the header goes with the first record.
        if (taken_ == 0) text_ = "acquisition,point,word1,word2\n";
        for (std::size_t i = 0; i < points; ++i) {
            Number(text_, number);
            text_ += ',';
            Number(text_, i);
            text_ += ',';
            Number(text_, word1[i]);
            text_ += ',';
            Number(text_, word2[i]);
            text_ += '\n';
        }
        break;
    case Format::kNdjson: {
        JsonObject line;
        line.Add("acquisition", number).Add("card", card_).Add("accumulations", accumulations_);
        line.Add("start_ns", a.startNs).Add("end_ns", a.endNs);
        if (a.temperature.Measured())
            line.Add("celsius", a.temperature.celsius);
        else
            line.AddNull("celsius");
        line.Add("points", points).AddNumbers("word1", word1, points).AddNumbers("word2", word2, points);
        text_ = line.Text();
        text_ += '\n';
        break;
    }
    case Format::kRaw:
        // Two words of 4 bytes for each point: 1000 points reserve 8000 bytes.
        text_.reserve(8 * points);
        for (std::size_t i = 0; i < points; ++i) LittleEndian(text_, static_cast<std::uint32_t>(word1[i]));
        for (std::size_t i = 0; i < points; ++i) LittleEndian(text_, static_cast<std::uint32_t>(word2[i]));
        break;
    }
    if (!file_.Append(text_, standardOutput_, why)) return false;
    ++taken_;
    return true;
}

bool RunStream::Finish(std::string& why)
{
    if (taken_ == 0) return file_.Close(why);
    return file_.Commit(why);
}

}  // namespace adctools
