// adcctl as a program a shell starts on the simulated card: its standard output
// full, closed or a pipe nobody reads, a FIFO as its file, and the signals that
// end it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Adcctl.h"
#include "ChildProgram_linux.h"
#include "ScratchFolder.h"
#include "WdmCardModel.h"

#if __has_include(<valgrind/valgrind.h>)
#  include <valgrind/valgrind.h>
#else
#  define RUNNING_ON_VALGRIND 0
#endif

namespace {

namespace fs = std::filesystem;
using adctoolstest::ChildProgram;
using ::testing::HasSubstr;

class AdcctlProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.Made()) << folder.Error();
        dir = folder.String();
    }
    std::vector<std::string> Left() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        return names;
    }
    adctesting::ScratchFolder folder{"adcctl-program"};
    std::string dir;
};

// Every write of every output is checked, the last one at the close.
TEST_F(AdcctlProgram, OutputThatCannotBeWrittenEndsWithStatusFour)
{
    struct Row {
        std::vector<std::string> args;
        bool closed;  // else standard output is /dev/full
        const char* says;
    } const rows[] = {
        {{"acquire", "--csv", "-"}, false, "cannot write standard output: No space left on device"},
        {{"acquire", "--plot", "-"}, false, "cannot write standard output: No space left on device"},
        {{"acquire", "--json"}, false, "cannot write standard output: No space left on device"},
        {{"temp"}, false, "cannot write standard output: No space left on device"},
        {{"io", "--json"}, false, "cannot write standard output: No space left on device"},
        {{"acquire", "--csv", "/dev/stdout"}, false, "cannot write /dev/stdout: No space left on device"},
        {{"acquire", "--csv", "-"}, true, "cannot write standard output: Bad file descriptor"},
        {{"temp"}, true, "cannot write standard output: Bad file descriptor"},
    };
    for (const Row& row : rows) {
        // Valgrind, starting the program, takes the closed descriptor for a file of its own.
        if (row.closed && RUNNING_ON_VALGRIND) continue;
        std::vector<std::string> argv = {ADC_ADCCTL_PATH};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(testing::PrintToString(row.args) + (row.closed ? " >&-" : " >/dev/full"));
        ChildProgram::Options o;
        if (row.closed)
            o.closeOutput = true;
        else
            o.outputTo = "/dev/full";
        ChildProgram adcctl(argv, o);
        EXPECT_EQ(adctools::kExitFile, adcctl.Wait());
        EXPECT_THAT(adcctl.Err(), HasSubstr(std::string("adcctl: ") + row.says));
    }
}

// A pipe nobody reads holds the write for good: a stop signal still ends the
// program, promptly, and the file it was to write beside is not left.
TEST_F(AdcctlProgram, AStopSignalEndsItWhileAWriteBlocks)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        int pipe[2];
        ASSERT_EQ(0, ::pipe2(pipe, O_CLOEXEC));
        ChildProgram::Options o;
        o.outputFd = pipe[1];
        const std::string svg = dir + "/points.svg";
        ChildProgram adcctl({ADC_ADCCTL_PATH, "acquire", "--length", "16300", "--csv", "-", "--plot", svg},
                            o);
        ::close(pipe[1]);
        // Blocked once the pipe is full.
        for (int i = 0; i < 500 && adcctl.Err().find("acquisition over") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        adcctl.Signal(signal);
        EXPECT_TRUE(adcctl.EndsWithin(5)) << adcctl.Err();
        EXPECT_EQ(128 + signal, adcctl.Wait()) << adcctl.Err();
        EXPECT_THAT(adcctl.Err(), HasSubstr("interrupted"));
        EXPECT_EQ(std::vector<std::string>{}, Left());
        ::close(pipe[0]);
    }
}

// A reader that went away: the write fails and says so, instead of the signal
// ending the program half-way through its files.
TEST_F(AdcctlProgram, ABrokenPipeEndsItWithStatusFour)
{
    int pipe[2];
    ASSERT_EQ(0, ::pipe2(pipe, O_CLOEXEC));
    ::close(pipe[0]);
    ChildProgram::Options o;
    o.outputFd = pipe[1];
    const std::string svg = dir + "/points.svg";
    ChildProgram adcctl({ADC_ADCCTL_PATH, "acquire", "--csv", "-", "--plot", svg}, o);
    ::close(pipe[1]);
    EXPECT_EQ(adctools::kExitFile, adcctl.Wait());
    EXPECT_THAT(adcctl.Err(), HasSubstr("adcctl: cannot write standard output: Broken pipe"));
    EXPECT_EQ(std::vector<std::string>{}, Left());
}

// The FIFO is opened once, and its reader gets every point; without a reader
// a stop signal ends the wait.
TEST_F(AdcctlProgram, AFifoIsWrittenOnceAndItsReaderGetsEveryPoint)
{
    const std::string fifo = dir + "/points";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    ChildProgram adcctl(
        {ADC_ADCCTL_PATH, "acquire", "--length", "2000", "--accumulations", "3", "--csv", fifo});
    std::ifstream in(fifo);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ("point,word1,word2", line);
    std::uint32_t rows = 0, w1, w2;
    for (; std::getline(in, line); ++rows) {
        WdmCardModel::Point(1, rows, 3, w1, w2);
        ASSERT_EQ(std::to_string(rows) + "," + std::to_string(w1) + "," + std::to_string(w2), line);
    }
    EXPECT_EQ(2000u, rows);
    EXPECT_EQ(0, adcctl.Wait()) << adcctl.Err();
    in.close();

    ChildProgram unread({ADC_ADCCTL_PATH, "acquire", "--csv", fifo});
    EXPECT_FALSE(unread.EndsWithin(0.3)) << "it waits for a reader";
    unread.Signal(SIGTERM);
    EXPECT_TRUE(unread.EndsWithin(5));
    EXPECT_EQ(128 + SIGTERM, unread.Wait());
}

}  // namespace
