/*
 * Checks the pieces that cut a phone's byte stream into answers: IsFinalResultLine judges one
 * line, AtAnswer gathers bytes until such a line has ended, and AtLeadingEcho removes the
 * command's echo from the front. The streams are fed whole and in small chunks, because a serial
 * read may end at any byte and the result must not depend on where.
 */
#include "AtAnswer.h"
#include "AtEcho.h"

#include <gtest/gtest.h>

#include <string>

using adchost::AtAnswer;
using adchost::IsFinalResultLine;

// The whole line has to match, case and blanks included. The +CME form counts with a code, with a
// bare colon or with nothing behind it, but not with a further letter, as in "+CME ERRORS".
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

TEST(AtAnswer, CompletesAtTheFinalLineWhateverTheChunking)
{
    struct Case {
        const char* stream;
        bool complete;
        const char* answer;  // what belongs to the answer
    } cases[] = {
        {"\r\nOK\r\n", true, "\r\nOK\r\n"},
        {"\r\nresult: 12\r\n\r\nOK\r\nLATE", true, "\r\nresult: 12\r\n\r\nOK\r\n"},
        {"\r\n+CME ERROR: 100\r\n", true, "\r\n+CME ERROR: 100\r\n"},
        {"\nERROR\n", true, "\nERROR\n"},
        {"OK\r", true, "OK\r"},
        {"\r\nTBAT already open\r\nERROR\r\n", true, "\r\nTBAT already open\r\nERROR\r\n"},
        {"\r\nresult: OK then more\r\n", false, "\r\nresult: OK then more\r\n"},
        {"\r\nOK", false, "\r\nOK"},  // the line is not over yet
        {"\r\nBOOK\r\n", false, "\r\nBOOK\r\n"},
    };
    for (const Case& c : cases) {
        std::string stream = c.stream;
        // The whole stream at once, then byte by byte, then in threes, which splits line ends and
        // result codes at varying places.
        for (std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE("stream \"" + stream + "\" in chunks of " + std::to_string(chunk));
            AtAnswer a;
            // Stops at completion as a reader would; what follows, like "LATE" above, belongs to
            // no answer.
            for (std::size_t i = 0; i < stream.size() && !a.Complete(); i += chunk)
                a.Feed(std::string_view(stream).substr(i, chunk));
            EXPECT_EQ(a.Complete(), c.complete);
            // A chunk that ends between the CR and LF of the final line leaves the LF
            // unread: it is flushed before the next command, so both forms are right.
            std::string expected = c.answer;
            // Byte by byte, "\r\nOK\r\n" is complete at its second CR, so the text may lack the
            // last LF.
            if (chunk != stream.size() && c.complete && expected.ends_with("\r\n"))
                EXPECT_TRUE(a.Text() == expected || a.Text() + "\n" == expected) << a.Text();
            else
                EXPECT_EQ(a.Text(), expected);
        }
    }
}

TEST(AtAnswer, ReportsHowManyBytesOfAChunkItTook)
{
    AtAnswer a;
    // The chunk has ten bytes: CR LF O K CR LF make the six taken, and "next" is left to the
    // caller.
    EXPECT_EQ(a.Feed("\r\nOK\r\nnext"), 6u);
    EXPECT_TRUE(a.Complete());
    // A complete answer takes nothing more until it is replaced.
    EXPECT_EQ(a.Feed("more"), 0u);
}

TEST(AtAnswer, KeepsOnlyItsLimitButStillFindsTheFinalLine)
{
    AtAnswer a(10);
    // Of 106 bytes only the first 10 are kept. The final line lies far beyond them, so finding it
    // cannot depend on the stored text.
    a.Feed(std::string(100, 'x') + "\r\nOK\r\n");
    EXPECT_TRUE(a.Complete());
    EXPECT_TRUE(a.Truncated());
    EXPECT_EQ(a.Text(), std::string(10, 'x'));
}

// An echo the host did not ask for is dropped only where it stands: at the very
// start, whole; anything else passes, however it is cut into chunks.
TEST(AtLeadingEcho, DropsOnlyAWholeEchoAtTheStart)
{
    const std::string command = "at@utasensor:srv_read(TBAT, TRUE)";
    const std::string answer = "\r\nsrv_read: 25\r\n\r\nOK\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"echo then answer", command + "\r" + answer, answer},
        {"no echo", answer, answer},
        {"the echo cut short", "at@utasensor:srv_r" + answer, "at@utasensor:srv_r" + answer},
        {"another command's echo", "at@utasensor:srv_read(TRF, TRUE)\r" + answer,
         "at@utasensor:srv_read(TRF, TRUE)\r" + answer},
        {"the echo later in the answer", answer + command + "\r", answer + command + "\r"},
    };
    for (const Case& c : cases) {
        // Chunks of one and five bytes end inside the echo, where it is still open whether the
        // bytes will be dropped or passed on.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, c.bytes.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
            adchost::AtLeadingEcho echo(command);
            std::string out;
            for (std::size_t at = 0; at < c.bytes.size(); at += chunk)
                out += echo.Feed(c.bytes.substr(at, chunk));
            // Compares the joined output, so bytes held back while the echo was undecided must
            // have come out by the end.
            EXPECT_EQ(out, c.expected);
        }
    }
}
