#pragma once
// One JSON object, built member by member for adcctl's --json output: texts are
// escaped (a byte that is not part of valid UTF-8, as in a file name of another
// encoding, becomes \udcXX, XX the byte: the text stays valid JSON, says which
// bytes were there, and reads back to them with Python's surrogateescape), numbers written as the shortest
// text that reads back the same value (a number that is not finite becomes null), members keep their order.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace adctools {

class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view text);
    JsonObject& Add(std::string_view key, const char* text) { return Add(key, std::string_view(text)); }
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) JsonObject& Add(std::string_view key,
                                                                                T number)
    {
        return Member(key, std::to_string(number));
    }
    JsonObject& Add(std::string_view key, double number);
    JsonObject& Add(std::string_view key, float number);
    JsonObject& Add(std::string_view key, bool value);
    JsonObject& Add(std::string_view key, const JsonObject& object);
    JsonObject& Add(std::string_view key, const std::vector<JsonObject>& array);
    // An array of whole numbers.
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) JsonObject& AddNumbers(std::string_view key,
                                                                                       const T* values,
                                                                                       std::size_t count)
    {
        std::string text = "[";
        text.reserve(count * 8 + 2);
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) text += ',';
            text += std::to_string(values[i]);
        }
        text += ']';
        return Member(key, text);
    }
    JsonObject& AddNull(std::string_view key);

    // The object's text, on one line.
    std::string Text() const { return "{" + members_ + "}"; }

private:
    JsonObject& Member(std::string_view key, const std::string& value);

    std::string members_;
};

}  // namespace adctools
