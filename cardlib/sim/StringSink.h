#pragma once
// The model's text, appended to a std::string: how C++ programs take what the
// card model and its world side write.

#include <string>

#include "TextSink.h"

namespace adccard {

class StringSink final : public TextSink {
public:
    explicit StringSink(std::string& out) : out_(&out) {}

private:
    void Put(const char* text, size_t length) override { out_->append(text, length); }
    std::string* out_;
};

}  // namespace adccard
