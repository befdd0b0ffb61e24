/*
 * Tests loading and binding the panel plug-in and parsing the host's command line, without showing
 * a panel or opening a serial line. The plug-in cases call Load on the real module, a stub lacking
 * entry points or damaged copies written to a scratch folder, then compare Error with the expected
 * reason. The host case goes one step further: Attach lends the plug-in what it needs to run, and
 * Detach takes it back. The option cases need no plug-in and check acceptance and error texts
 * first, then the parsed values.
 */
#include "PanelHost.h"

#include <elf.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "HostOptions.h"
#include "ScratchFolder.h"
#include "SerialLine.h"

using adchost::HostOptions;
using adchost::PanelHost;
using adchost::PanelPlugin;

TEST(PanelPlugin, FindsEveryEntryPointOfTheRealPlugin)
{
    PanelPlugin plugin;
    // Load only resolves the entry points. An assertion stops the test here on failure, because
    // the calls below go through them.
    ASSERT_TRUE(plugin.Load(ADC_MODULE_PATH)) << plugin.Error();
    EXPECT_FALSE(plugin.CanRun());  // nothing lent yet
    EXPECT_EQ(plugin.Panel(), nullptr);
    plugin.Unload();
    EXPECT_FALSE(plugin.Loaded());
}

TEST(PanelPlugin, RefusesAFileThatIsNoPanelPlugin)
{
    PanelPlugin plugin;
    EXPECT_FALSE(plugin.Load("/nonexistent/ADC.so"));
    EXPECT_NE(plugin.Error().find("/nonexistent/ADC.so"), std::string::npos) << plugin.Error();
    EXPECT_FALSE(plugin.Loaded());

    // The stub does load as a shared object, so this refusal has to come from looking up its entry
    // points. It exports _CanRun and _SetComHandle only.
    EXPECT_FALSE(plugin.Load(NOT_A_PLUGIN_PATH));
    EXPECT_FALSE(plugin.Loaded());
    // One message must list every missing entry point, not just the first one that failed.
    for (const char* name : {"_SetGetInterface", "_SetShowLineFunc", "_SetFuncInterface", "_SetBasebandType",
                             "_ShowMDIChildForm", "_CloseMDIChildForm", "_FADC"})
        EXPECT_NE(plugin.Error().find(name), std::string::npos) << plugin.Error();
    EXPECT_EQ(plugin.Error().find("_CanRun"), std::string::npos) << plugin.Error();
}

// A damaged or cut plug-in is refused before the loader maps it (which died of
// SIGBUS on a cut one), saying what is wrong with it.
TEST(PanelPlugin, RefusesAFileThatIsNoWholeSharedObjectOfItsArchitecture)
{
    // The module is read once, and each case below damages its own copy of these bytes.
    std::ifstream in(ADC_MODULE_PATH, std::ios::binary);
    const std::vector<char> module{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Elf64_Ehdr header{};
    // Guards the copy below, and every case that relies on a whole header being there.
    ASSERT_GE(module.size(), sizeof header);
    std::memcpy(&header, module.data(), sizeof header);
    using Bytes = std::vector<char>;
    // Copies the header out, changes it and copies it back, since the buffer holds plain bytes.
    // The buffer must hold at least a whole header.
    auto edit = [](Bytes& b, auto change) {
        Elf64_Ehdr h{};
        std::memcpy(&h, b.data(), sizeof h);
        change(h);
        std::memcpy(b.data(), &h, sizeof h);
    };
    struct Case {
        const char* file;
        std::function<void(Bytes&)> damage;
        const char* says;
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "it is empty"},
        {"a text file",
         [](Bytes& b) {
             // These six bytes are also shorter than a header, yet the expected message is about
             // the beginning of the file: the magic bytes are judged before the length. The next
             // case keeps the magic but only 40 of the header's 64 bytes, so it gets the length
             // message.
             b.assign({'h', 'e', 'l', 'l', 'o', '\n'});
         },
         "does not begin as an ELF file"},
        {"cut inside its header", [](Bytes& b) { b.resize(40); }, "not even a whole ELF header"},
        {"cut inside its code", [](Bytes& b) { b.resize(b.size() / 20); }, "it is cut short"},
        {"cut before its section headers", [&](Bytes& b) { b.resize(header.e_shoff + 10); },
         "its section headers end past its"},
        {"cut inside a segment, without section headers",
         [&](Bytes& b) {
             // With no section headers declared, their position can no longer give the cut away,
             // and the refusal must come from a segment reaching past the end.
             edit(b, [](Elf64_Ehdr& h) { h.e_shoff = 0, h.e_shnum = 0; });
             b.resize(b.size() / 20);
         },
         "needs bytes up to"},
        {"32-bit", [](Bytes& b) { b[EI_CLASS] = ELFCLASS32; }, "it is a 32-bit file; this host loads 64-bit"},
        {"for another processor", [&](Bytes& b) { edit(b, [](Elf64_Ehdr& h) { h.e_machine = EM_S390; }); },
         "it is built for S/390, not for this host's"},
        {"a program", [&](Bytes& b) { edit(b, [](Elf64_Ehdr& h) { h.e_type = ET_EXEC; }); },
         "a program, not a shared object"},
        {"program headers past its end",
         [&](Bytes& b) { edit(b, [&](Elf64_Ehdr& h) { h.e_phoff = b.size(); }); },
         "program headers end past"},
        {"without a dynamic segment",
         [&](Bytes& b) {
             // Blanks the dynamic entry in the program header table and leaves the rest whole, so
             // nothing else can cause the refusal.
             for (int i = 0; i < header.e_phnum; ++i) {
                 Elf64_Phdr p{};
                 // Entries are 56 bytes each: with a table at offset 64, entry 2 starts at 64 + 2
                 // * 56 = 176.
                 const std::size_t at = header.e_phoff + static_cast<std::size_t>(i) * sizeof p;
                 std::memcpy(&p, b.data() + at, sizeof p);
                 if (p.p_type == PT_DYNAMIC) p.p_type = PT_NULL;
                 std::memcpy(b.data() + at, &p, sizeof p);
             }
         },
         "it has no dynamic section"},
    };
    adctesting::ScratchFolder dir("adc-damaged");
    ASSERT_TRUE(dir.Made()) << dir.Error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes bytes = module;
        c.damage(bytes);
        const std::string path = (dir / "ADC.so").string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Load reads it. Truncating matters because all cases reuse one path, and a shorter
        // one would otherwise keep the tail of the last.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A new object for each case, so an error left by the previous one cannot satisfy the
        // checks.
        PanelPlugin plugin;
        EXPECT_FALSE(plugin.Load(path));
        EXPECT_FALSE(plugin.Loaded());
        EXPECT_NE(plugin.Error().find("cannot load the panel plug-in " + path + ": "), std::string::npos)
            << plugin.Error();
        EXPECT_NE(plugin.Error().find(c.says), std::string::npos) << plugin.Error();
    }
}

TEST(PanelPlugin, ABareFileNameIsTheFileInTheCurrentDirectory)
{
    // A name the loader's search path does not know, in a directory of its own.
    adctesting::ScratchFolder dir("adc-plugin");
    ASSERT_TRUE(dir.Made()) << dir.Error();
    const std::filesystem::path copy = dir / "panel-copy.so";
    std::filesystem::copy_file(ADC_MODULE_PATH, copy);
    const auto before = std::filesystem::current_path();
    // The working directory belongs to the whole process. Until it is restored below only EXPECT
    // checks are used, as a failing ASSERT would return and leave later tests in the scratch
    // folder.
    std::filesystem::current_path(dir.Path());

    PanelPlugin plugin;
    // The dynamic loader searches its library directories for a name without a slash, so success
    // here shows that Load turned the name into a path first.
    EXPECT_TRUE(plugin.Load("panel-copy.so")) << plugin.Error();
    plugin.Unload();
    EXPECT_FALSE(plugin.Load("libc.so.6"));  // not a library from the system's directories
    EXPECT_NE(plugin.Error().find("cannot load"), std::string::npos) << plugin.Error();

    std::filesystem::current_path(before);
}

TEST(PanelPlugin, DefaultsToTheFileBesideTheExecutable)
{
    std::string path = PanelPlugin::DefaultPath();
    std::string module = ADC_MODULE_PATH;
    // The test lies in the same directory as the plug-in, as the host does.
    EXPECT_EQ(path, module);
}

TEST(PanelHost, LendsTheTableAndAHandleSoThePanelCanRun)
{
    adchost::SerialLine line;  // never opened: binding needs no phone
    PanelHost host;
    ASSERT_TRUE(host.Attach(ADC_MODULE_PATH, line)) << host.Error();
    EXPECT_TRUE(host.CanRun());
    EXPECT_NE(host.ComHandle(), -1);
    EXPECT_FALSE(host.PanelShown());

    // Only one host can hold the plug-in at a time: the second is refused with a reason while the
    // first is attached, and the same call succeeds once the first has detached.
    PanelHost second;
    EXPECT_FALSE(second.Attach(ADC_MODULE_PATH, line));
    EXPECT_FALSE(second.Error().empty());

    host.Detach();
    EXPECT_FALSE(host.Attached());
    EXPECT_FALSE(host.CanRun());
    EXPECT_TRUE(second.Attach(ADC_MODULE_PATH, line)) << second.Error();
}

TEST(HostOptions, ParsesTheCommandLine)
{
    // Some cases depend on two options together. A settling time of 250 is accepted with a timeout
    // of 250, since equal is allowed, but refused alone because it is then compared with the
    // default 5000 ms.
    struct Case {
        std::vector<const char*> args;
        bool ok;
        const char* errorPart;
    } cases[] = {
        {{}, true, ""},
        {{"--port", "/dev/ttyACM0", "--baud", "9600", "--timeout", "250", "--plugin", "/x/ADC.so"}, true, ""},
        {{"--headless", "--verbose"}, true, ""},
        {{"--baud", "12345"}, false, "baud"},
        {{"--baud", "fast"}, false, "baud"},
        {{"--timeout", "0"}, false, "timeout"},
        {{"--timeout", "-5"}, false, "timeout"},
        {{"--port"}, false, "needs a value"},
        {{"--port", ""}, false, "--port"},
        {{"--verbose"}, false, "--headless"},
        {{"--colour"}, false, "--colour"},
        {{"--headless", "extra"}, false, "unknown option 'extra'"},
        {{"--timeout", "250", "--baud"}, false, "option --baud needs a value"},
        {{"--timeout", "250", "--settle", "250"}, true, ""},
        {{"--settle", "250"}, false, "--settle must not be shorter than --timeout (5000 ms)"},
        {{"--settle", "0"}, false, "--settle needs milliseconds"},
    };
    for (const Case& c : cases) {
        // The program name comes first, as in main, so the options start at index 1.
        std::vector<const char*> argv{"adc-panel-host"};
        std::string joined;
        for (const char* a : c.args) {
            argv.push_back(a);
            joined += std::string(a) + " ";
        }
        SCOPED_TRACE("args: " + joined);
        HostOptions options;
        std::string error;
        EXPECT_EQ(adchost::ParseHostOptions(static_cast<int>(argv.size()), argv.data(), options, error),
                  c.ok);
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
    HostOptions o;
    std::string error;
    const char* argv[] = {"h", "--port", "/dev/ttyACM0", "--baud", "9600", "--timeout", "250"};
    // The count of 7 includes the program name.
    ASSERT_TRUE(adchost::ParseHostOptions(7, argv, o, error));
    EXPECT_EQ(o.port, "/dev/ttyACM0");
    EXPECT_EQ(o.baud, 9600);
    EXPECT_EQ(o.timeout.count(), 250);
    EXPECT_TRUE(o.plugin.empty());
    EXPECT_FALSE(o.settle) << "unless given, the settling time is the timeout";
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.help || o.version);

    for (const char* asked : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(asked);
        HostOptions a;
        const char* line[] = {"h", "--headless", asked};
        ASSERT_TRUE(adchost::ParseHostOptions(3, line, a, error)) << error;
        // Both spellings of help must set help and leave version unset; --version must do the
        // reverse.
        EXPECT_EQ(std::string(asked) != "--version", a.help);
        EXPECT_EQ(std::string(asked) == "--version", a.version);
    }
}
