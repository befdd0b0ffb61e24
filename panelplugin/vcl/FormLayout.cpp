/*
 * Turns layout text into a tree of LayoutObject nodes by recursive descent, reading characters
 * directly with no separate token stage. ParseLayout checks the size, then a Parser moves a shared
 * cursor and line counter through the text: Document reads the top object, Object recurses into
 * nested ones, and Property passes the value on to a reader chosen by its first character. The
 * first failure fills the caller's LayoutError and travels up as false, so a caller must return at
 * once and not read on.
 */
#include "FormLayout.h"

#include <limits>

#include "SysUtils.h"

namespace vcl {

std::string LayoutError::Text() const
{
    if (line <= 0) return message;
    return "line " + IntToStr(line) + ": " + message;
}

namespace {

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

// Folds ASCII letters only, so the result does not depend on the locale. Keyword uses it; property
// and class names keep the spelling they have in the text.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

class Parser {
public:
    Parser(std::string_view text, LayoutError& error) : text_(text), error_(error) {}

    bool Document(LayoutObject& root)
    {
        SkipBlanks();
        if (!Object(root, 1)) return false;
        SkipBlanks();
        // The cursor must have reached the end, so a second top-level object is an error.
        if (pos_ != text_.size()) return Fail("text after the final 'end'");
        return true;
    }

private:
    bool Fail(std::string message)
    {
        // Reports where the cursor stands now, which can be a later line than the one on which the
        // object or property began.
        error_.line = line_;
        error_.message = std::move(message);
        return false;
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // The null character stands for the end of the text, so lookahead needs no bounds check of its
    // own.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

    // The one place that counts lines. The other readers never step over a newline, which keeps
    // line_ in step with pos_.
    void SkipBlanks()
    {
        while (!AtEnd()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }

    std::string_view Identifier()
    {
        std::size_t start = pos_;
        if (!IsIdentStart(Peek())) return {};
        while (!AtEnd() && IsIdentChar(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // A word that is a keyword only as a whole word.
    bool Keyword(std::string_view word)
    {
        if (text_.size() - pos_ < word.size()) return false;
        if (!EqualsNoCase(text_.substr(pos_, word.size()), word)) return false;
        // Without this check a property called "Endpoint" would be read as "end" followed by
        // "point".
        if (pos_ + word.size() < text_.size() && IsIdentChar(text_[pos_ + word.size()])) return false;
        pos_ += word.size();
        return true;
    }

    bool Object(LayoutObject& object, int depth)
    {
        if (depth > MaxLayoutDepth) return Fail("objects nested too deeply");
        // objects_ runs over the whole document, not per parent: object 1024 is accepted and the
        // next one fails. The depth check before it bounds the recursion, with the top object at
        // depth 1.
        if (++objects_ > MaxLayoutObjects) return Fail("too many objects");
        object.line = line_;
        if (!Keyword("object")) return Fail("'object' expected");
        SkipBlanks();
        std::string_view name = Identifier();
        if (name.empty()) return Fail("object name expected");
        object.name = name;
        SkipBlanks();
        if (Peek() == ':') {
            ++pos_;
            SkipBlanks();
            std::string_view className = Identifier();
            if (className.empty()) return Fail("class name expected after ':'");
            object.className = className;
        } else {
            // Anonymous objects name only their class.
            object.className = object.name;
            // "object TLabel" thus gives className "TLabel" and an empty name.
            object.name.clear();
        }
        for (;;) {
            SkipBlanks();
            if (AtEnd()) return Fail("'end' missing for object '" + object.name + "'");
            if (Keyword("end")) return true;
            if (Keyword("object")) {
                // Gives back the six characters of "object", because the recursive call expects to
                // read that keyword itself.
                pos_ -= 6;
                object.children.emplace_back();
                // The reference to the new child stays valid during the call, since the recursion
                // appends only to that child's own vectors.
                if (!Object(object.children.back(), depth + 1)) return false;
                continue;
            }
            LayoutProperty property;
            if (!Property(property)) return false;
            object.properties.push_back(std::move(property));
        }
    }

    bool Property(LayoutProperty& property)
    {
        property.line = line_;
        std::string_view part = Identifier();
        if (part.empty()) return Fail("property name expected");
        property.name = part;
        // Joins dotted parts into one name, so "Font.Height" is stored as a single string. No
        // blanks are allowed around the dots.
        while (Peek() == '.') {
            ++pos_;
            part = Identifier();
            if (part.empty()) return Fail("property name expected after '.'");
            property.name += '.';
            property.name += part;
        }
        SkipBlanks();
        if (Peek() != '=') return Fail("'=' expected after '" + property.name + "'");
        ++pos_;
        // Newlines are not skipped here, so a value has to start on the same line as its '='.
        SkipInlineBlanks();
        return Value(property.value);
    }

    void SkipInlineBlanks()
    {
        while (Peek() == ' ' || Peek() == '\t') ++pos_;
    }

    bool Value(LayoutValue& value)
    {
        char c = Peek();
        if (c == '-' || c == '+' || IsDigit(c)) return Integer(value);
        if (c == '\'' || c == '#') return String(value);
        if (c == '[') return Set(value);
        if (IsIdentStart(c)) {
            value.type = LayoutValue::Type::Identifier;
            value.text = Identifier();
            return true;
        }
        return Fail("value expected");
    }

    bool Integer(LayoutValue& value)
    {
        bool negative = false;
        if (Peek() == '-' || Peek() == '+') {
            negative = Peek() == '-';
            ++pos_;
        }
        if (!IsDigit(Peek())) return Fail("digits expected");
        std::int64_t magnitude = 0;
        while (IsDigit(Peek())) {
            magnitude = magnitude * 10 + (text_[pos_] - '0');
            // Checked after each digit, so magnitude never exceeds 2147483648 before the next
            // multiplication and cannot overflow 64 bits. The extra 1 admits -2147483648.
            if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
                return Fail("integer out of range");
            ++pos_;
        }
        std::int64_t result = negative ? -magnitude : magnitude;
        // Rejects 2147483648 without a minus sign, which the check in the loop lets through.
        if (result > std::numeric_limits<std::int32_t>::max()) return Fail("integer out of range");
        // Stops "12ab" or "1.5" from being read as a number with stray text after it.
        if (IsIdentChar(Peek()) || Peek() == '.') return Fail("malformed integer");
        value.type = LayoutValue::Type::Integer;
        value.integer = static_cast<std::int32_t>(result);
        return true;
    }

    // Appends one quoted run or one #nnn code to `out`. The caller must have seen a quote or '#'
    // at the cursor.
    bool StringPart(std::string& out)
    {
        if (Peek() == '\'') {
            ++pos_;
            for (;;) {
                // AtEnd is tested apart from Peek because a null byte inside the quotes also reads
                // as '\0' but is ordinary content.
                if (AtEnd() || Peek() == '\n' || Peek() == '\r') return Fail("unterminated string");
                char c = text_[pos_++];
                if (c == '\'') {
                    // A quote ends the run unless another follows at once: 'it''s' yields it's,
                    // with the second quote skipped and one appended.
                    if (Peek() != '\'') return true;
                    ++pos_;
                }
                out += c;
                if (out.size() > MaxLayoutBytes) return Fail("string too long");
            }
        }
        ++pos_;  // '#'
        if (!IsDigit(Peek())) return Fail("character code expected after '#'");
        int code = 0;
        while (IsDigit(Peek())) {
            code = code * 10 + (text_[pos_++] - '0');
            // Testing inside the loop keeps `code` small however many digits follow.
            if (code > 255) return Fail("character code above 255");
        }
        out += static_cast<char>(code);
        return true;
    }

    bool String(LayoutValue& value)
    {
        value.type = LayoutValue::Type::String;
        for (;;) {
            while (Peek() == '\'' || Peek() == '#') {
                if (!StringPart(value.text)) return false;
            }
            // Looks past blanks and newlines for a '+' that continues the string. If there is
            // none, both cursor and line go back; restoring only the cursor would count the
            // skipped newlines twice.
            std::size_t save = pos_;
            int saveLine = line_;
            SkipBlanks();
            if (Peek() != '+') {
                pos_ = save;
                line_ = saveLine;
                return true;
            }
            ++pos_;
            SkipBlanks();
            if (Peek() != '\'' && Peek() != '#') return Fail("string expected after '+'");
        }
    }

    bool Set(LayoutValue& value)
    {
        value.type = LayoutValue::Type::Set;
        ++pos_;  // '['
        SkipBlanks();
        // The empty set is handled here because the loop demands an identifier each time round,
        // which also makes "[a,]" an error.
        if (Peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipBlanks();
            std::string_view item = Identifier();
            if (item.empty()) return Fail("set element expected");
            // A set holds at most 64 elements; the 65th fails.
            if (value.items.size() >= 64) return Fail("set too large");
            value.items.emplace_back(item);
            SkipBlanks();
            if (Peek() == ']') {
                ++pos_;
                return true;
            }
            if (Peek() != ',') return Fail("',' or ']' expected in set");
            ++pos_;
        }
    }

    std::string_view text_;
    LayoutError& error_;
    std::size_t pos_ = 0;
    int line_ = 1;
    std::size_t objects_ = 0;
};

}  // namespace

bool ParseLayout(std::string_view text, LayoutObject& root, LayoutError& error)
{
    root = LayoutObject{};
    error = LayoutError{};
    if (text.size() > MaxLayoutBytes) {
        error.message = "layout larger than " + IntToStr(MaxLayoutBytes) + " bytes";
        return false;
    }
    Parser parser(text, error);
    if (parser.Document(root)) return true;
    // Drops the partly built tree, so after a failure the caller sees an empty root along with the
    // error.
    root = LayoutObject{};
    return false;
}

}  // namespace vcl
