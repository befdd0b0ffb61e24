/*
 * Carries out text commands, one to a line, that set what a simulated card presents, make its
 * driver fail, or print its log, state and help. Command splits the text into lines and sends each
 * through Parse, which finds the row in the Commands table, reads the arguments by the row's kind
 * and runs its check. A first pass only judges the lines; the second parses them again and calls
 * each row's run function. Most rows act on the card, while absent, stall and reset also touch the
 * host's own flags and counters, which Status prints and TakeStall spends.
 */
#include "WdmCardWorld.h"

namespace adccard {

namespace {

// A piece of the command text; nothing here is zero-terminated.
struct Piece {
    // Points into the caller's text, which is never copied, so a piece is usable only as long as
    // that text is.
    const char* p = nullptr;
    size_t n = 0;

    bool Empty() const { return n == 0; }
    bool Is(const char* word) const
    {
        size_t i = 0;
        for (; i < n; ++i)
            if (word[i] != p[i]) return false;
        // The literal must end here too, so a mere prefix fails: "temp" against "temperature"
        // stops at i = 4, where the word still has an 'e'.
        return word[i] == '\0';
    }
};

// The carriage return counts as blank so that lines ending in CR LF parse like others; the newline
// is left out because ForEachLine has already split on it.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Only the view shrinks, the text stays as it is. The length is tested before each character is
// read, so an all-blank piece ends up empty.
Piece Trim(Piece s)
{
    while (s.n && Blank(s.p[0])) ++s.p, --s.n;
    while (s.n && Blank(s.p[s.n - 1])) --s.n;
    return s;
}

// Cuts the first word off `s` and leaves `s` at the start of the next one. Once the words run out
// it returns an empty piece, which the argument parsers reject, and an empty `s` afterwards is how
// ParseArguments knows that nothing is left over.
Piece NextWord(Piece& s)
{
    s = Trim(s);
    size_t end = 0;
    while (end < s.n && s.p[end] != ' ' && s.p[end] != '\t') ++end;
    const Piece word{s.p, end};
    s = Trim(Piece{s.p + end, s.n - end});
    return word;
}

int Digit(char c, int base)
{
    // 99 lies above either base in use, so a character that is neither digit nor letter falls out
    // at the final comparison, as does a digit too big for the base: 'g' gives 16 and fails in
    // base 16, 'a' gives 10 and fails in base 10.
    int d = 99;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'z')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

// Decimal, or hexadecimal after "0x"; nothing else, no sign, no overflow.
bool ParseNumber(Piece s, uint32_t& value)
{
    int base = 10;
    // Needs at least one character after the prefix. A bare "0x" stays decimal and fails at the
    // 'x'. A leading zero alone does not change the base: "010" is ten.
    if (s.n > 2 && s.p[0] == '0' && (s.p[1] == 'x' || s.p[1] == 'X')) {
        base = 16;
        s.p += 2;
        s.n -= 2;
    }
    if (s.Empty()) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < s.n; ++i) {
        const int d = Digit(s.p[i], base);
        if (d < 0) return false;
        v = v * base + d;
        // Tested after each digit, so `v` is at most 32 bits wide before the next step and the
        // 64-bit product cannot wrap, however long the input. `value` is written only on success.
        if (v > 0xFFFFFFFFu) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// A decimal real number: an optional minus, digits with an optional point, an
// optional exponent. Finite values only: "inf" and "nan" are no temperature.
bool ParseReal(Piece s, double& value)
{
    size_t i = 0;
    const bool negative = s.n && s.p[0] == '-';
    if (negative) ++i;
    // The number is gathered as mantissa times ten to the exponent: "25.50" becomes 2550 and -2,
    // "0.05" becomes 5 and -2. Nineteen digits stay below 10^19, which fits 64 bits.
    uint64_t mantissa = 0;
    int digits = 0, exponent = 0;
    bool any = false;
    bool point = false;
    for (; i < s.n; ++i) {
        const char c = s.p[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        any = true;
        // Nineteen significant digits are all a double can tell apart.
        if (digits < 19) {
            // Leading zeros use up none of the nineteen digits, but those after the point still
            // lower the exponent below.
            if (mantissa || c != '0') {
                mantissa = mantissa * 10 + uint64_t(c - '0');
                ++digits;
            }
            if (point) --exponent;
        } else if (!point) {
            // A digit past the nineteenth is dropped. Before the point it still stands for a
            // factor of ten, so the exponent makes up for it; after the point it changes nothing.
            ++exponent;
        }
    }
    // Refuses input without a single digit, such as "", "-" or ".", while "5." and ".5" pass.
    if (!any) return false;
    if (i < s.n && (s.p[i] == 'e' || s.p[i] == 'E')) {
        ++i;
        // Read before the sign is stepped over on the next line.
        const bool down = i < s.n && s.p[i] == '-';
        if (i < s.n && (s.p[i] == '-' || s.p[i] == '+')) ++i;
        // An exponent mark needs digits: "1e" and "1e-" are refused here, and "1ex" by the test
        // for leftover characters below.
        if (i == s.n) return false;
        int e = 0;
        // Further digits are still consumed once `e` reaches 100000 but no longer added, so `e`
        // stays at 999999 or less and cannot overflow an int.
        for (; i < s.n && s.p[i] >= '0' && s.p[i] <= '9'; ++i)
            if (e < 100000) e = e * 10 + (s.p[i] - '0');
        exponent += down ? -e : e;
    }
    // The whole word must have been used: "25C" or "1.2.3" stops early and is refused.
    if (i != s.n) return false;
    double v = 0;
    // Zero is settled first, so "0e999" reads as 0 and the test for a vanished result below sees
    // non-zero numbers only.
    if (mantissa == 0) {
        v = 0;
    } else if (mantissa < (uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
        // Both operands exact: the one rounding is the correct one.
        double power = 1;
        // The limit of 22 matters because 10^22 is the largest power of ten a double holds
        // exactly; beyond it this path would round twice.
        for (int k = exponent < 0 ? -exponent : exponent; k > 0; --k) power *= 10;
        v = exponent < 0 ? double(mantissa) / power : double(mantissa) * power;
    } else {
        long double power = 1;
        // Stopping at 1e4000 keeps an exponent such as 999999 from running a million steps. By
        // then a quotient is zero as a double and a product is past its range, so the two tests
        // below refuse it either way.
        for (int k = exponent < 0 ? -exponent : exponent; k > 0 && power < 1e4000L; --k) power *= 10;
        const long double w = exponent < 0 ? (long double)(mantissa) / power : (long double)(mantissa)*power;
        if (w > 1.7976931348623157e308L) return false;
        v = double(w);
        // The mantissa is not zero here, so a zero result means the number was too small for a
        // double; it is refused rather than quietly turned into 0.
        if (v == 0) return false;
    }
    value = negative ? -v : v;
    return true;
}

// The sensors by the words the commands and the status use.
struct SensorWord {
    const char* word;
    TemperatureSensor sensor;
} constexpr kSensorWords[] = {{"pt100", TemperatureSensor::Pt100},
                              {"analog", TemperatureSensor::AnalogChip},
                              {"tsic", TemperatureSensor::Tsic506}};

const char* SensorName(TemperatureSensor sensor)
{
    for (const SensorWord& s : kSensorWords)
        if (s.sensor == sensor) return s.word;
    // Reached only by a value outside the table. A new sensor needs a row there, or the status
    // shows this and the sensor command cannot select it.
    return "?";
}

// What a world-side command takes after its name.
enum class Takes { Nothing, Sensor, Degrees, Number, TwoNumbers, Byte, OnOff };

// Surplus is kept apart from Bad so that a row can word "too many arguments" differently from
// "wrong argument".
enum class Parsed { Ok, Bad, Surplus };

// What the lines of one write before the current one will do once carried out.
struct Pending {
    // Only the first `newCodes` entries are set. They are the codes that refuse-code lines earlier
    // in the same text will add, which the card cannot report yet because the first pass changes
    // nothing.
    uint32_t refusedCodes[WdmCardCore::kRefusedCodes];
    unsigned newCodes = 0;
};

// Which members are filled depends on the command's Takes; the others keep these defaults.
struct Arguments {
    TemperatureSensor sensor = TemperatureSensor::Pt100;
    double degrees = 0;
    uint32_t number[2] = {};
    bool on = false;

    // Loses nothing for Takes::Byte, whose parsing has already refused anything above 0xFF.
    uint8_t Byte() const { return static_cast<uint8_t>(number[0]); }
};

// Works on its own copy of `rest`, taking off the words the kind calls for. A bad argument
// outranks a surplus one: for a byte, "300 1" is Bad and "3 1" is Surplus.
Parsed ParseArguments(Takes takes, Piece rest, Arguments& a)
{
    bool ok = true;
    switch (takes) {
    case Takes::Nothing:
        break;
    case Takes::Sensor: {
        const Piece w = NextWord(rest);
        ok = false;
        for (const SensorWord& s : kSensorWords)
            if (w.Is(s.word)) {
                a.sensor = s.sensor;
                ok = true;
            }
        break;
    }
    case Takes::Degrees:
        ok = ParseReal(NextWord(rest), a.degrees);
        break;
    case Takes::Number:
        ok = ParseNumber(NextWord(rest), a.number[0]);
        break;
    case Takes::TwoNumbers:
        // The && fixes the order: the first word goes to number[0] before the second is taken.
        ok = ParseNumber(NextWord(rest), a.number[0]) && ParseNumber(NextWord(rest), a.number[1]);
        break;
    case Takes::Byte:
        ok = ParseNumber(NextWord(rest), a.number[0]) && a.number[0] <= 0xFF;
        break;
    case Takes::OnOff: {
        const Piece w = NextWord(rest);
        a.on = w.Is("on");
        ok = w.Is("on") || w.Is("off");
        break;
    }
    }
    if (!ok) return Parsed::Bad;
    return rest.Empty() ? Parsed::Ok : Parsed::Surplus;
}

size_t Length(const char* s)
{
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

}  // namespace

// One row of the command table. `alias`, `args` and `help` are empty rather than null when unused,
// since the code reads their first character. `run` is called only after the arguments have parsed
// and `check`, if there is one, has returned null.
struct WdmCardWorld::WorldCommand {
    const char* name;
    const char* alias;  // another name it answers to
    const char* args;   // its arguments, as the help text names them
    // What it does, for the help text; empty: the command shares the line of the
    // one before it. A newline goes on in the help column.
    const char* help;
    Takes takes;
    const char* expected;  // what a line with a bad argument is told
    const char* surplus;   // what one with words left over is told (null: `expected`)
    void (*run)(WdmCardWorld& world, const Arguments& a, TextSink& reply);
    // What the arguments must meet besides their form: null, or why they do not.
    const char* (*check)(const WdmCardWorld& world, const Arguments& a, Pending& pending) = nullptr;
};

// One table of the commands: the parser and the help text both read it, so a
// command cannot be accepted without being listed.
const WdmCardWorld::WorldCommand* WdmCardWorld::Commands(size_t& count)
{
    using W = WdmCardWorld&;
    using A = const Arguments&;
    using R = TextSink&;
    // Row order matters to Help: a row with empty help text is printed on the line of the row
    // above it, so a row put between "hold" and "fire" would take over "fire".
    static constexpr WorldCommand kCommands[] = {
        {"sensor", "", "pt100|analog|tsic", "the temperature sensor fitted", Takes::Sensor,
         "expected pt100, analog or tsic", "one sensor only",
         [](W w, A a, R) { w.card_->SetSensor(a.sensor); }},
        {"temperature", "", "C", "the temperature it sees, in degrees Celsius", Takes::Degrees,
         "expected degrees Celsius", nullptr, [](W w, A a, R) { w.card_->SetTemperature(a.degrees); },
         [](const WdmCardWorld&, A a, Pending&) -> const char* {
             // The limits come from the card, but the message below spells them out as text, so a
             // change of range has to be made in both.
             if (a.degrees >= WdmCardCore::LowestTemperature() &&
                 a.degrees <= WdmCardCore::HighestTemperature())
                 return nullptr;
             return "no sensor presents that temperature (-50 to 1950 degrees Celsius)";
         }},
        {"raw-temperature", "", "WORD", "the exact word the temperature request answers", Takes::Number,
         "expected a 32-bit word", nullptr, [](W w, A a, R) { w.card_->SetRawTemperature(a.number[0]); }},
        {"corrupt-parity", "", "on|off", "the digital sensor's parity bits arrive inverted", Takes::OnOff,
         "expected on or off", nullptr, [](W w, A a, R) { w.card_->CorruptParity(a.on); }},
        {"switch-status", "", "BYTE", "the optical switch's status byte", Takes::Byte, "expected a byte",
         nullptr, [](W w, A a, R) { w.card_->SetSwitchStatus(a.Byte()); }},
        {"key", "", "BYTE", "the key and power-monitor lines", Takes::Byte, "expected a byte", nullptr,
         [](W w, A a, R) { w.card_->SetKey(a.Byte()); }},
        {"pwrmon", "", "BYTE", "", Takes::Byte, "expected a byte", nullptr,
         [](W w, A a, R) { w.card_->SetPwrMon(a.Byte()); }},
        {"complete-after", "", "POLLS", "acquisitions end at that state poll (0: at once)", Takes::Number,
         "expected a number of state polls", nullptr,
         [](W w, A a, R) { w.card_->CompleteAfterPolls(a.number[0]); }},
        {"duration", "", "US",
         "acquisitions end US microseconds after their start, whatever\n"
         "the polls (0: by polls again); a hold outlasts it",
         Takes::Number, "expected microseconds", nullptr,
         [](W w, A a, R) { w.card_->SetDurationUs(a.number[0]); },
         [](const WdmCardWorld& w, A, Pending&) -> const char* {
             // Without a clock SetDurationUs changes nothing and returns false, and the run
             // function drops that result, so this check is what tells the user.
             return w.card_->HasClock() ? nullptr : "this card keeps no time";
         }},
        {"hold", "", "", "acquisitions run until fired; end the running one", Takes::Nothing, nullptr,
         nullptr, [](W w, A, R) { w.card_->HoldAcquisitions(); }},
        {"fire", "end", "", "", Takes::Nothing, nullptr, nullptr,
         [](W w, A, R) { w.card_->FireAcquisition(); }},
        {"refuse", "", "N", "request N from now fails (1: the next, 0: none)", Takes::Number,
         "expected a request number (1: the next; 0: none)", nullptr,
         [](W w, A a, R) { w.card_->RefuseRequest(a.number[0]); }},
        {"refuse-code", "", "CODE", "every request of that control code fails", Takes::Number,
         "expected a control code", nullptr, [](W w, A a, R) { w.card_->RefuseCode(a.number[0]); },
         [](const WdmCardWorld& w, A a, Pending& p) -> const char* {
             const uint32_t code = a.number[0];
             // A code that is refused already, by the card or by an earlier line of this text,
             // takes no new slot and passes even when the table is full.
             if (w.card_->RefusesCode(code)) return nullptr;
             for (unsigned i = 0; i < p.newCodes; ++i)
                 if (p.refusedCodes[i] == code) return nullptr;
             // Counts the card's codes and the pending ones together. With 31 refused and two new
             // codes in one text, the first passes (31 + 0) and the second fails (31 + 1 = 32), so
             // neither is applied. Stopping at equality also keeps the index below inside the
             // array.
             if (w.card_->RefusedCodes() + p.newCodes == WdmCardCore::kRefusedCodes)
                 return "no more codes can be refused (32 at most)";
             p.refusedCodes[p.newCodes++] = code;
             return nullptr;
         }},
        {"refuse-reads", "", "on|off", "data reads fail", Takes::OnOff, "expected on or off", nullptr,
         [](W w, A a, R) { w.card_->RefuseReads(a.on); }},
        {"answer-bytes", "", "CODE N", "answer only N bytes to that code", Takes::TwoNumbers,
         "expected a control code and a byte count", nullptr,
         [](W w, A a, R) { w.card_->AnswerBytes(a.number[0], a.number[1]); }},
        {"overstate", "", "N", "claim N bytes more than answered", Takes::Number, "expected a byte count",
         nullptr, [](W w, A a, R) { w.card_->OverstateAnswers(a.number[0]); }},
        {"absent", "", "", "the card's entry goes or comes back", Takes::Nothing, nullptr, nullptr,
         [](W w, A, R) { w.present_ = false; }},
        {"present", "", "", "", Takes::Nothing, nullptr, nullptr, [](W w, A, R) { w.present_ = true; }},
        {"stall", "", "",
         "the next request gets no answer until the driver stops\n"
         "(status counts those held so far as \"held\")",
         Takes::Nothing, nullptr, nullptr, [](W w, A, R) { ++w.stalls_; }},
        {"log", "", "", "the requests the card saw, one a line", Takes::Nothing, nullptr, nullptr,
         [](W w, A, R reply) {
             // The entries go into the reply ahead of the "ok" that Command adds; listing them
             // does not empty the log.
             const WdmCardCore& card = *w.card_;
             for (uint32_t i = 0; i < card.LogLength(); ++i) {
                 WdmCardCore::Describe(card.LogEntry(i), reply);
                 reply.Char('\n');
             }
         }},
        {"clear-log", "", "", "", Takes::Nothing, nullptr, nullptr, [](W w, A, R) { w.card_->ClearLog(); }},
        {"keep-log", "", "on|off", "keep that log (on from the start)", Takes::OnOff, "expected on or off",
         nullptr, [](W w, A a, R) { w.card_->KeepLog(a.on); }},
        {"status", "", "", "the card's state, one \"name value\" a line", Takes::Nothing, nullptr, nullptr,
         [](W w, A, R reply) { w.Status(reply); }},
        {"reset", "", "", "the card as the driver started it (open handles stay open)", Takes::Nothing,
         nullptr, nullptr, [](W w, A, R) { w.Reset(); }},
    };
    count = sizeof kCommands / sizeof kCommands[0];
    return kCommands;
}

namespace {

// Calls `each` for every line of `text` that is neither blank nor a comment,
// trimmed, until it returns false.
template <class Each>
bool ForEachLine(Piece text, Each each)
{
    while (!text.Empty()) {
        size_t nl = 0;
        while (nl < text.n && text.p[nl] != '\n') ++nl;
        const Piece line = Trim(Piece{text.p, nl});
        // Steps over the newline, or leaves an empty piece after a last line that has none, which
        // ends the loop.
        text = nl < text.n ? Piece{text.p + nl + 1, text.n - nl - 1} : Piece{};
        // A '#' starts a comment only at the beginning of a line; after a command it is read as
        // one more argument.
        if (line.Empty() || line.p[0] == '#') continue;
        if (!each(line)) return false;
    }
    return true;
}

// Control input as it is shown back: what arrives may be any bytes, and the
// answer goes to a terminal or a log.
constexpr size_t kShownBytes = 80;

}  // namespace

struct WdmCardWorld::Parser {
    // The command of `line` and its arguments, or null with the reason written to
    // `errors` (when given). `pending` gathers what earlier lines will do.
    static const WorldCommand* Parse(const WdmCardWorld& world, Piece line, Pending& pending, Arguments& a,
                                     TextSink* errors);
};

// Every line is read before any takes effect, so a write that fails has changed
// nothing: a script that set half of what it meant cannot go unnoticed.
bool WdmCardWorld::Command(const char* text, size_t length, TextSink& reply)
{
    // Lives through the whole first pass, so that each line is judged with the codes of the lines
    // before it counted in.
    Pending pending;
    Arguments a;
    // The first pass keeps neither commands nor arguments, only the verdict. It stops at the first
    // bad line, so a reply names one error at most. A text of blanks and comments passes and gets
    // an empty reply.
    const bool understood = ForEachLine(Piece{text, length}, [&](Piece line) {
        return Parser::Parse(*this, line, pending, a, &reply) != nullptr;
    });
    if (!understood) return false;
    return ForEachLine(Piece{text, length}, [&](Piece line) {
        // Starts empty for each line: the earlier lines have taken effect by now, so the card
        // itself reports their refused codes.
        Pending again;
        const WorldCommand* command = Parser::Parse(*this, line, again, a, nullptr);
        if (!command) return false;
        command->run(*this, a, reply);
        // One "ok" for each command, after whatever the command printed itself.
        reply.Text("ok\n");
        return true;
    });
}

const WdmCardWorld::WorldCommand* WdmCardWorld::Parser::Parse(const WdmCardWorld& world, Piece line,
                                                              Pending& pending, Arguments& a,
                                                              TextSink* errors)
{
    // A copy, so that `line` stays whole for the error message.
    Piece rest = line;
    const Piece name = NextWord(rest);
    auto fail = [&](const char* why) -> const WorldCommand* {
        if (errors) {
            errors->Text("error: ");
            errors->Text(why);
            errors->Text(": ");
            errors->Quoted(line.p, line.n, kShownBytes);
            errors->Char('\n');
        }
        return nullptr;
    };
    size_t count = 0;
    const WorldCommand* commands = Commands(count);
    const WorldCommand* command = nullptr;
    for (size_t i = 0; i < count && !command; ++i)
        if (name.Is(commands[i].name) || (commands[i].alias[0] && name.Is(commands[i].alias)))
            command = &commands[i];
    if (!command) return fail("unknown command");
    // Command passes the same object for every line; clearing it keeps values of one line out of
    // the next.
    a = Arguments{};
    switch (ParseArguments(command->takes, rest, a)) {
    case Parsed::Ok:
        break;
    case Parsed::Bad:
        return fail(command->expected);
    case Parsed::Surplus:
        // Rows that take nothing have a null `expected`, so their message has to come from here.
        // They cannot reach the Bad case, because ParseArguments finds no fault with
        // Takes::Nothing.
        if (command->takes == Takes::Nothing) return fail("takes no argument");
        return fail(command->surplus ? command->surplus : command->expected);
    }
    // Runs last, so a check sees only arguments of the right form, and refuse-code records a
    // pending code only for a line that is accepted.
    if (command->check)
        if (const char* why = command->check(world, a, pending)) return fail(why);
    return command;
}

void WdmCardWorld::Help(TextSink& out)
{
    constexpr size_t kUsageWidth = 27;
    size_t count = 0;
    const WorldCommand* commands = Commands(count);
    // Measures when `write` is false and prints when it is true. Keeping both in one place makes
    // the padding match the text: a change to what is printed needs the same change to `n`.
    auto usage = [&](const WorldCommand& c, bool write) {
        size_t n = Length(c.name);
        if (write) out.Text(c.name);
        if (c.args[0]) {
            n += 1 + Length(c.args);
            if (write) out.Char(' '), out.Text(c.args);
        }
        if (c.alias[0]) {
            // Five characters for " (or " and one for the closing bracket: "fire (or end)" counts
            // 4 + 5 + 3 + 1 = 13.
            n += 5 + Length(c.alias) + 1;
            if (write) out.Text(" (or "), out.Text(c.alias), out.Char(')');
        }
        return n;
    };
    // A command without help of its own shares the line of the one before it.
    for (size_t first = 0; first < count;) {
        size_t end = first + 1;
        while (end < count && !commands[end].help[0]) ++end;
        size_t width = 0;
        // The 3 is the " | " between commands: "hold | fire (or end)" is 4 + 13 + 3 = 20 wide and
        // gets 7 blanks of padding.
        for (size_t i = first; i < end; ++i) width += usage(commands[i], false) + (i > first ? 3 : 0);
        out.Text("  ");
        for (size_t i = first; i < end; ++i) {
            if (i > first) out.Text(" | ");
            usage(commands[i], true);
        }
        // A usage as wide as the column or wider still gets one blank before its help text.
        for (size_t pad = width < kUsageWidth ? kUsageWidth - width : 1; pad; --pad) out.Char(' ');
        for (const char* h = commands[first].help; *h; ++h) {
            out.Char(*h);
            if (*h == '\n')
                for (size_t pad = 2 + kUsageWidth; pad; --pad) out.Char(' ');
        }
        out.Char('\n');
        first = end;
    }
    out.Text("Numbers may be decimal or 0x-prefixed hexadecimal.\n");
}

void WdmCardWorld::Status(TextSink& out) const
{
    const WdmCardCore& m = *card_;
    // Writes the name and hands back the sink, so that the value can be chained on; the caller
    // ends the line.
    auto line = [&](const char* name) -> TextSink& {
        out.Text(name);
        out.Char(' ');
        return out;
    };
    auto decimal = [&](const char* name, uint64_t value) {
        line(name).Unsigned(value);
        out.Char('\n');
    };
    auto hex = [&](const char* name, uint32_t value, unsigned digits) {
        line(name).Text("0x");
        out.Hex(value, digits);
        out.Char('\n');
    };
    decimal("present", present_);
    // Running and Acquisitions already allow for a timed acquisition whose time is up, so the
    // status is right before any request has made the card catch up, and reading it changes
    // nothing.
    decimal("running", m.Running());
    decimal("acquisitions", m.Acquisitions());
    decimal("duration", m.DurationUs());
    decimal("ended-at-us", m.EndedAtUs());
    line("trigger").Signed(m.TriggerSetting());
    out.Char('\n');
    decimal("sample-length", m.SampleLength());
    decimal("acc-count", m.AccCount());
    decimal("sync-divider", m.SyncDivider());
    decimal("acc-addr", m.AccAddr());
    decimal("refresh-time", m.RefreshTime());
    decimal("temperature-on", m.TemperatureOn());
    line("sensor").Text(SensorName(m.Sensor()));
    out.Char('\n');
    // A raw word set stands for no temperature: showing the last one set would
    // show a value the card does not present.
    if (m.RawTemperatureSet())
        line("temperature").Text("raw");
    else
        line("temperature").Fixed(m.Temperature(), 6);
    out.Char('\n');
    hex("raw-temperature", m.RawTemperature(), 8);
    hex("switch-setting", m.SwitchSetting(), 2);
    hex("key", m.Key(), 2);
    hex("pwrmon", m.PwrMon(), 2);
    hex("leds", m.Leds(), 4);
    hex("relays", m.Relays(), 8);
    decimal("seed", m.Seed());
    decimal("opens", opens_);
    // The handles open now, taken from the two running counts.
    decimal("open", opens_ - closes_);
    line("holder").Signed(holder_);
    out.Char('\n');
    decimal("held", held_);
}

void WdmCardWorld::Reset()
{
    // The card drops its settings, faults and log but keeps its clock, so durations can be set
    // again afterwards.
    card_->Reset();
    present_ = true;
    stalls_ = 0;
    held_ = 0;
    // Handles stay open across a reset, so they must stay counted: with 5 opens and 3 closes this
    // leaves 2 and 0, and later closes still balance. The subtraction has to come before `closes_`
    // is cleared.
    opens_ -= closes_;
    closes_ = 0;
}

// Tells the caller whether the request at hand is to be left unanswered, and uses up one stall if
// so. Stalls add up: after two "stall" commands the next two calls return true and `held_` rises
// by 2, then the third returns false.
bool WdmCardWorld::TakeStall()
{
    if (stalls_ == 0) return false;
    --stalls_;
    ++held_;
    return true;
}

}  // namespace adccard
