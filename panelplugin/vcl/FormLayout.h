#pragma once
// The stored layout of a form: the toolkit's usual text notation of nested
//
//   object Name: TClass
//     Property = value
//     Nested.Property = value
//     object Child: TClass ... end
//   end
//
// with values that are integers, strings ('text', '' for a quote, #nnn for a
// character code, parts joined directly or by '+'), identifiers and sets
// ([a, b]). A layout is untrusted text: parsing never crashes and reports the
// first error with its line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

struct LayoutValue {
    enum class Type { Integer, String, Identifier, Set };
    Type type = Type::Integer;
    std::int32_t integer = 0;
    std::string text;                // String: the bytes; Identifier: the name
    std::vector<std::string> items;  // Set
};

struct LayoutProperty {
    std::string name;  // dotted, e.g. "Font.Height"
    LayoutValue value;
    int line = 0;
};

struct LayoutObject {
    std::string name;
    std::string className;
    std::vector<LayoutProperty> properties;
    std::vector<LayoutObject> children;
    int line = 0;
};

struct LayoutError {
    int line = 0;  // 0 when the error belongs to no line
    std::string message;
    // "line N: message"
    std::string Text() const;
};

// Limits that keep a hostile layout from exhausting the stack or memory.
inline constexpr std::size_t MaxLayoutBytes = 1 << 20;
inline constexpr int MaxLayoutDepth = 16;
inline constexpr std::size_t MaxLayoutObjects = 1024;

// Parses one top-level object followed by nothing but blanks. False with
// `error` set when the text is not a well-formed layout.
bool ParseLayout(std::string_view text, LayoutObject& root, LayoutError& error);

}  // namespace vcl
