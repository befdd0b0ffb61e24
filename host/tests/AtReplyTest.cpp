// How the host reads a phone's bytes: cut into lines, the unsolicited ones known,
// an answer taken line by line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AtLines.h"
#include "AtReply.h"
#include "AtUnsolicited.h"

using adchost::AtLine;
using adchost::AtLineSplitter;
using adchost::AtReply;
using adchost::IsFinalResultLine;

namespace {

// Feeds the stream in pieces of chunk bytes, the last one shorter if need be, and gathers the
// finished lines. chunk must not be 0 for a non-empty stream, or the loop never moves on. The
// splitter is the caller's, so that its unfinished rest can be checked afterwards.
std::vector<AtLine> Split(const std::string& stream, std::size_t chunk, AtLineSplitter& splitter)
{
    std::vector<AtLine> lines;
    for (std::size_t i = 0; i < stream.size(); i += chunk) splitter.Feed(stream.substr(i, chunk), lines);
    return lines;
}

std::vector<std::string> Texts(const std::vector<AtLine>& lines)
{
    std::vector<std::string> out;
    for (const AtLine& l : lines) out.push_back(l.text);
    return out;
}

}  // namespace

// The whole line must match, case included: "OKAY" and " OK" fail, and "+CME ERROR" may be
// followed by nothing or a colon but not by an "S". "NO CARRIER" is not final here; it counts
// among the unsolicited codes.
TEST(FinalResultLine, RecognisesExactlyTheFinalCodes)
{
    struct Case {
        const char* line;
        bool final;
    } cases[] = {
        {"OK", true},
        {"ERROR", true},
        {"+CME ERROR: 10", true},
        {"+CMS ERROR: 500", true},
        {"+CME ERROR", true},
        {"+CME ERROR:", true},
        {"ok", false},
        {"OKAY", false},
        {" OK", false},
        {"BOOK", false},
        {"+CME ERRORS", false},
        {"srv_read: 25", false},
        {"", false},
        {"ERROR 5", false},
        {"NO CARRIER", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("line \"") + c.line + "\"");
        EXPECT_EQ(IsFinalResultLine(c.line), c.final);
    }
}

// The four line-end forms give the same lines however the bytes are chunked, a
// pair whose halves come apart included.
TEST(AtLineSplitter, TakesEveryLineEndFormInAnyChunking)
{
    // With a two-byte line end this makes 22 bytes. Chunks of 1 part every pair, chunks of 2 part
    // none, and chunks of 5 part the pair at bytes 14 and 15, right after the value.
    const std::vector<std::string> lines = {"", "srv_read: 25", "", "OK"};
    for (const char* end : {"\r", "\n", "\r\n", "\n\r"}) {
        std::string stream;
        for (const std::string& l : lines) stream += l + end;
        for (std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
            SCOPED_TRACE("ends " + std::to_string(std::string(end).size()) + " bytes " +
                         std::to_string(static_cast<int>(end[0])) + ", chunks of " + std::to_string(chunk));
            AtLineSplitter splitter;
            EXPECT_EQ(Texts(Split(stream, chunk, splitter)), lines);
            // The second half of a pair that arrives in a later chunk must neither add an empty
            // line nor stay behind as text.
            EXPECT_EQ(splitter.Partial(), "");
        }
    }
    // Two CRs are two line ends, not a pair; what has no end yet waits.
    AtLineSplitter splitter;
    EXPECT_EQ(Texts(Split("a\r\rb\n\nc", 1, splitter)), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(splitter.Partial(), "c");
}

TEST(AtLineSplitter, CutsALineOverItsLimitAndMarksWhatBeganBeforeAFreshStart)
{
    AtLineSplitter splitter;
    std::vector<AtLine> lines;
    // The ten bytes over the limit are dropped, and the line end still closes the cut line.
    // "result: 4" has no end yet, so it waits in the splitter and only one line comes out.
    splitter.Feed(std::string(AtLineSplitter::kLongestLine + 10, 'x') + "\r\nresult: 4", lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].cut);
    EXPECT_EQ(lines[0].text.size(), AtLineSplitter::kLongestLine);

    // The rest of the line under way comes out as the whole line, marked stale.
    splitter.StartAfresh();
    // Feed appends to the vector, so it is emptied to make the indices below start at 0 again.
    lines.clear();
    splitter.Feed("2\r\nOK\r\n", lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "result: 42");
    EXPECT_TRUE(lines[0].stale);
    EXPECT_FALSE(lines[1].stale);
}

// Streams the phone sends after the command, and what the answer is.
TEST(AtReply, TakesTheAnswerLineByLineAroundEchoesAndStrayBytes)
{
    const std::string command = "at@utasensor:srv_read(TBAT, TRUE)";
    const std::string answer = "\r\nsrv_read: 25\r\n\r\nOK\r\n";
    struct Case {
        const char* name;
        // Whether lines count only once the echo was seen. Even where it is not required, an echo
        // that does come discards what preceded it, as with the "result: 9" junk.
        bool echoRequired;
        std::string stream;
        bool complete;
        // The answer with its blank lines and line ends, but without echoes. If a required echo
        // never comes it stays empty; without that requirement an unfinished answer shows the
        // lines so far.
        std::string text;
        // Final lines met while the required echo was still missing. One that closes another
        // command's echoed answer is not counted, so that case expects 0.
        int finalsWithoutEcho;
    } cases[] = {
        {"echo, answer", true, command + "\r" + answer, true, answer, 0},
        {"a stray LF before the echo", true, "\n" + command + "\r" + answer, true, answer, 0},
        {"an earlier answer before the echo", true, "\r\nresult: 9\r\n\r\nOK\r\n" + command + "\r" + answer,
         true, answer, 1},
        {"the echo with blanks around it", true, command + " \r" + answer, true, answer, 0},
        {"the echo ended by LF CR", true, command + "\n\r" + answer, true, answer, 0},
        {"no echo where one is required", true, answer, false, "", 1},
        {"another command's echo and answer, then ours", true,
         "at@utasensor:srv_read(TRF, TRUE)\r\r\nsrv_read: 31\r\n\r\nOK\r\n" + command + "\r" + answer, true,
         answer, 0},
        {"without echo", false, answer, true, answer, 0},
        {"without echo, the echo all the same", false, command + "\r" + answer, true, answer, 0},
        {"without echo, junk then the echo", false, "\r\nresult: 9\r\n" + command + "\r" + answer, true,
         answer, 0},
        {"without echo, another command's answer first", false, "ATE1\r\r\nOK\r\n" + answer, true, answer, 0},
        {"nothing behind the final line", false, answer + "\r\nresult: 7\r\n\r\nOK\r\n", true, answer, 0},
        {"a final word inside a line", false, "\r\nresult: OK then more\r\n", false,
         "\r\nresult: OK then more\r\n", 0},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {c.stream.size(), std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
            AtLineSplitter splitter;
            AtReply reply(command, c.echoRequired);
            // Lines after the final one are withheld from the reply, so a second answer behind the
            // first does not reach it.
            for (const AtLine& line : Split(c.stream, chunk, splitter))
                if (!reply.Complete()) reply.Take(line);
            EXPECT_EQ(reply.Complete(), c.complete);
            EXPECT_EQ(reply.Text(), c.text);
            EXPECT_EQ(reply.FinalsWithoutEcho(), c.finalsWithoutEcho);
            EXPECT_EQ(reply.FinalsOwed(), c.complete ? 0 : 1);
        }
    }
}

// A babbling phone: the lines kept are the latest, the final one among them.
TEST(AtReply, KeepsTheLatestLinesWithinItsLimit)
{
    std::string stream;
    for (int i = 0; i < 100; ++i) stream += "\r\n+INFO: line " + std::to_string(i) + " ..........";
    stream += "\r\nresult: 5\r\n\r\nOK\r\n";
    AtLineSplitter splitter;
    AtReply reply("at@meas:get_adc_log_ch(IDACC, FALSE, 0)", false, 40);
    for (const AtLine& line : Split(stream, 13, splitter)) reply.Take(line);
    EXPECT_TRUE(reply.Complete());
    EXPECT_TRUE(reply.Truncated());
    EXPECT_LE(reply.Text().size(), 40u);
    EXPECT_TRUE(reply.Text().ends_with("result: 5\r\n\r\nOK\r\n")) << reply.Text();
}

TEST(UnsolicitedCodes, KnowsTheStandardCodesAndThoseAdded)
{
    adchost::UnsolicitedCodes codes;
    // Asserted because the "+XBAT: 3" case below depends on it. The two refusals after it are an
    // empty code and one holding line-end characters, which a split line never contains.
    ASSERT_TRUE(codes.Add("+XBAT"));
    EXPECT_FALSE(codes.Add(""));
    EXPECT_FALSE(codes.Add("+X\r\n"));
    struct Case {
        const char* line;
        // The command under way decides too: "+CSQ: 17,99" is unsolicited after an ADC query but
        // is the answer after "AT+CSQ". The "at+creg?" case shows that upper and lower case are
        // alike there.
        const char* command;
        bool unsolicited;
    } cases[] = {
        {"RING", "at@utasensor:srv_read(TBAT, TRUE)", true},
        {"+CRING: VOICE", "AT", true},
        {"+CREG: 1", "AT", true},
        {"+CSQ: 17,99", "at@meas:get_adc_log_ch(TRF, FALSE,40000)", true},
        {"+CMTI: \"SM\",3", "AT", true},
        {"+CMT: \"+4917\",,\"26/01/02\"", "AT", true},
        {"NO CARRIER", "AT", true},
        {"+CIEV: 7,1", "AT", true},
        {"+XBAT: 3", "AT", true},
        // The command asks for it: its answer, not a line of the phone's own accord.
        {"+CSQ: 17,99", "AT+CSQ", false},
        {"+CREG: 0,1", "at+creg?", false},
        {"RINGING", "AT", false},
        {"+CMTIX: 1", "AT", false},
        {"srv_read: 25", "AT", false},
        {"OK", "AT", false},
        {"", "AT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " after " + c.command);
        EXPECT_EQ(codes.Matches(c.line, c.command), c.unsolicited);
    }
    // A +CMT line is followed by the message itself on a line of its own, while +CMTI only tells
    // where the message was stored.
    EXPECT_TRUE(adchost::UnsolicitedCodes::HasBody("+CMT: \"+4917\",,\"26/01/02\""));
    EXPECT_FALSE(adchost::UnsolicitedCodes::HasBody("+CMTI: \"SM\",3"));
}
