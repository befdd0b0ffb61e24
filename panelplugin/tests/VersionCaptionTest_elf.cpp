// Captions read from module files beside the test executable: the built plug-in,
// and copies of it that are damaged or carry other version blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Application.h"
#include "Dll_handles.h"
#include "ElfSection.h"
#include "SysUtils.h"
#include "VersionBlock.h"
#include "VersionInfo.h"

namespace adcpaneltest {
namespace {

using Bytes = std::vector<unsigned char>;
constexpr const char* kNoVersion = "About: No version information available.";

// A file that cannot be opened gives an empty result, which the size check in SetUp then reports.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Entry {
    std::string key;
    std::string value;
};

// Builds a version block: magic, total size and entry count, then for each entry the key's length,
// the key, the value's length and the value. A key of 3 bytes with a value of 2 thus takes 2 + 3 +
// 2 + 2 = 9 bytes.
Bytes Block(const std::vector<Entry>& entries)
{
    Bytes b(vcl::VersionBlockMagic.begin(), vcl::VersionBlockMagic.end());
    // Appends the lowest n bytes of v, low byte first: 0x1234 in two bytes becomes 0x34, 0x12.
    auto put = [&](std::size_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // Holds the place of the total size, which is known only once all entries are in.
    put(0, 4);
    put(entries.size(), 4);
    for (const Entry& e : entries) {
        put(e.key.size(), 2);
        b.insert(b.end(), e.key.begin(), e.key.end());
        put(e.value.size(), 2);
        b.insert(b.end(), e.value.begin(), e.value.end());
    }
    // Writes the size, header included, over its placeholder. Offset 8 is right only as long as
    // the magic is 8 bytes long.
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<unsigned char>(b.size() >> (8 * i));
    return b;
}

// Read as two words with the low byte first, this is 0x0409 and 0x04E4, the same digits as in the
// key part "040904E4".
const std::string kTranslation("\x09\x04\xE4\x04", 4);
// Adds the zero byte that ends a stored text. It becomes part of the value and is counted in its
// length.
std::string Text(const std::string& s) { return s + '\0'; }

// Files written beside the executable, removed again at the end of each test.
class VersionCaptionTest : public ::testing::Test {
protected:
    // Loads the built plug-in and finds its version section, since the tests patch bytes at
    // offsets relative to it. A failed ASSERT here keeps the test body from running with offsets
    // that mean nothing.
    void SetUp() override
    {
        plugin_ = ReadFile(ADC_MODULE_PATH);
        ASSERT_GT(plugin_.size(), 1000u);
        std::span<const unsigned char> section;
        ASSERT_TRUE(vcl::FindElfSection(plugin_, vcl::VersionSectionName, section));
        // The section is a view into plugin_, so the distance between the two pointers is its
        // offset in the file, which holds for every copy of the bytes too.
        sectionOffset_ = static_cast<std::size_t>(section.data() - plugin_.data());
        sectionSize_ = section.size();
    }
    void TearDown() override
    {
        // Also runs after a failed test, so its files do not stay behind.
        for (const std::string& f : written_) std::remove(f.c_str());
    }
    // Writes a file next to the executable and returns its bare name, the form VersionCaption
    // takes. The process id in the name keeps test runs going on at the same time apart.
    std::string Beside(const std::string& name, const Bytes& bytes)
    {
        std::string file = "caption-" + std::to_string(getpid()) + "-" + name;
        std::string path = vcl::ExtractFilePath(vcl::Application->ExeName()) + file;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before anything reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        written_.push_back(path);
        return file;
    }
    // The plug-in with its version section holding `block` instead.
    Bytes WithBlock(const Bytes& block)
    {
        // The section headers are left as they are, so the block has to fit into the space of the
        // old one.
        EXPECT_LE(block.size(), sectionSize_);
        Bytes copy = plugin_;
        // Clears the whole section first, so that nothing of the old block remains behind a
        // shorter new one.
        std::fill(copy.begin() + static_cast<std::ptrdiff_t>(sectionOffset_),
                  copy.begin() + static_cast<std::ptrdiff_t>(sectionOffset_ + sectionSize_), 0);
        std::copy(block.begin(), block.end(), copy.begin() + static_cast<std::ptrdiff_t>(sectionOffset_));
        return copy;
    }
    Bytes plugin_;
    std::size_t sectionOffset_ = 0, sectionSize_ = 0;
    std::vector<std::string> written_;
};

TEST_F(VersionCaptionTest, ThePluginBesideTheExecutableGivesProductAndVersion)
{
    // VersionCaption gets no directory, so the built plug-in has to lie next to the executable.
    ASSERT_EQ(vcl::ExtractFilePath(ADC_MODULE_PATH), vcl::ExtractFilePath(vcl::Application->ExeName()));
    EXPECT_EQ(adcpanel::VersionCaption("ADC.so"), "Rar ODA - Version: 1.7.2.0");
    EXPECT_EQ(adcpanel::VersionCaption(Beside("copy.so", plugin_)), "Rar ODA - Version: 1.7.2.0");
}

TEST_F(VersionCaptionTest, NoFileOrNoBlockGivesTheNoVersionText)
{
    EXPECT_EQ(adcpanel::VersionCaption("no-such-module.so"), kNoVersion);
    EXPECT_EQ(adcpanel::VersionCaption(""), kNoVersion) << "the directory itself";
    EXPECT_EQ(adcpanel::VersionCaption(vcl::ExtractFileName(vcl::Application->ExeName())), kNoVersion)
        << "an ELF file without the section";
    EXPECT_EQ(adcpanel::VersionCaption(Beside("text.so", Bytes{'h', 'e', 'l', 'l', 'o'})), kNoVersion);
    EXPECT_EQ(adcpanel::VersionCaption(Beside("empty.so", Bytes{})), kNoVersion);
}

TEST_F(VersionCaptionTest, TruncatedFilesGiveTheNoVersionText)
{
    // Cuts the file at ever different depths: within the first bytes, right after a 64-byte ELF
    // header, inside the header of the version block, in the middle, and with only the last byte
    // gone.
    for (std::size_t length : {std::size_t{3}, std::size_t{16}, std::size_t{64}, sectionOffset_ + 8,
                               plugin_.size() / 2, plugin_.size() - 1}) {
        SCOPED_TRACE(length);
        Bytes cut(plugin_.begin(), plugin_.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(adcpanel::VersionCaption(Beside("cut" + std::to_string(length) + ".so", cut)), kNoVersion);
    }
}

TEST_F(VersionCaptionTest, DamagedHeadersOrBlocksGiveTheNoVersionText)
{
    // Gives a copy of the plug-in with a few bytes replaced at a file offset; its length does not
    // change.
    auto patched = [&](std::size_t at, std::vector<unsigned char> bytes) {
        Bytes copy = plugin_;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(at));
        return copy;
    };
    const std::size_t s = sectionOffset_;
    // Offsets from s follow the layout in Block: size at 8, entry count at 12, first key length at
    // 16, where 0xFF, 0x7F reads as 32767. The plain ones are fields of the 64-bit ELF header:
    // class at 4, section table offset at 0x28, entry size at 0x3A and name table index at 0x3E.
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"magic", patched(s, {'X'})},
        {"block size beyond the section", patched(s + 8, {0xFF, 0xFF, 0, 0})},
        {"block size below the header", patched(s + 8, {4, 0, 0, 0})},
        {"entry count too high", patched(s + 12, {0xFF, 0, 0, 0})},
        {"key length beyond the block", patched(s + 16, {0xFF, 0x7F})},
        {"ELF class", patched(4, {7})},
        {"section table offset", patched(0x28, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"section name table index", patched(0x3E, {0xFF, 0xFF})},
        {"section entry size", patched(0x3A, {1, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is a reference into the array, so the subtraction gives its index and with it a
        // distinct file name without blanks.
        std::string name = Beside(std::string("damaged-") + std::to_string(&c - cases) + ".so", c.file);
        EXPECT_EQ(adcpanel::VersionCaption(name), kNoVersion);
    }
}

TEST_F(VersionCaptionTest, MissingOrDifferentValues)
{
    const std::string p = "\\StringFileInfo\\040904E4\\";
    // The translation names the keys to look up, so without all four bytes of it there is no
    // caption. A missing or empty product name is replaced by the file's name, and a missing or
    // empty version drops the " - Version: " part.
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::string caption;  // "@" stands for the file's name
    } cases[] = {
        {"no translation",
         {{p + "ProductName", Text("Rar ODA")}, {p + "FileVersion", Text("1.7.2.0")}},
         kNoVersion},
        {"short translation",
         {{"\\VarFileInfo\\Translation", "\x09\x04"}, {p + "ProductName", Text("Rar ODA")}},
         kNoVersion},
        {"empty file version",
         {{"\\VarFileInfo\\Translation", kTranslation},
          {p + "ProductName", Text("Rar ODA")},
          {p + "FileVersion", Text("")}},
         "Rar ODA"},
        {"no file version",
         {{"\\VarFileInfo\\Translation", kTranslation}, {p + "ProductName", Text("Rar ODA")}},
         "Rar ODA"},
        {"no product name",
         {{"\\VarFileInfo\\Translation", kTranslation}, {p + "FileVersion", Text("1.7.2.0")}},
         "@ - Version: 1.7.2.0"},
        {"empty product name",
         {{"\\VarFileInfo\\Translation", kTranslation},
          {p + "ProductName", Text("")},
          {p + "FileVersion", Text("2.0")}},
         "@ - Version: 2.0"},
        {"only a translation", {{"\\VarFileInfo\\Translation", kTranslation}}, "@"},
        {"another translation",
         {{"\\VarFileInfo\\Translation", std::string("\x07\x04\xB0\x04", 4)},
          {"\\StringFileInfo\\040704b0\\ProductName", Text("Produkt")},
          {"\\StringFileInfo\\040704b0\\FileVersion", Text("3.1")}},
         "Produkt - Version: 3.1"},
        {"keys in any case",
         {{"\\varfileinfo\\TRANSLATION", kTranslation},
          {"\\STRINGFILEINFO\\040904e4\\productname", Text("Rar ODA")},
          {p + "FileVersion", Text("1.7.2.0")}},
         "Rar ODA - Version: 1.7.2.0"},
        {"texts without terminator",
         {{"\\VarFileInfo\\Translation", kTranslation}, {p + "ProductName", "Rar"}, {p + "FileVersion", "9"}},
         "Rar - Version: 9"},
        {"text with bytes above 127",
         {{"\\VarFileInfo\\Translation", kTranslation},
          {p + "ProductName", Text("M\xFC"
                                   "ller")}},
         "M\xFC"
         "ller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name =
            Beside(std::string("block-") + std::to_string(&c - cases) + ".so", WithBlock(Block(c.entries)));
        // The name holds the process id and is known only now. A lone "@" becomes the name; in "@
        // - Version: 2.0" only the first character is replaced.
        std::string expected = c.caption == "@" ? name : c.caption;
        if (c.caption.rfind("@ ", 0) == 0) expected = name + c.caption.substr(1);
        EXPECT_EQ(adcpanel::VersionCaption(name), expected);
    }
}

TEST_F(VersionCaptionTest, VersionFunctionsRefuseBlocksThatDoNotFit)
{
    std::string name = Beside("fit.so", plugin_);
    std::string path = vcl::ExtractFilePath(vcl::Application->ExeName()) + name;
    std::uint32_t size = vcl::GetFileVersionInfoSize(path);
    ASSERT_GT(size, 0u);
    // One byte less than the size just reported must already be refused.
    std::vector<unsigned char> small(size - 1, 0);
    EXPECT_FALSE(vcl::GetFileVersionInfo(path, size - 1, small.data()));
    std::vector<unsigned char> block(size, 0);
    ASSERT_TRUE(vcl::GetFileVersionInfo(path, size, block.data()));
    const void* value = nullptr;
    std::uint32_t length = 0;
    EXPECT_TRUE(vcl::VerQueryValue(block.data(), "\\StringFileInfo\\040904e4\\FileVersion", &value, &length));
    EXPECT_EQ(length, 8u);
    EXPECT_FALSE(vcl::VerQueryValue(block.data(), "\\StringFileInfo\\040904e4\\Comments", &value, &length));
    // As large as the real block but never filled, so it has to be refused for its content rather
    // than its size.
    std::vector<unsigned char> zeros(size, 0);
    EXPECT_FALSE(vcl::VerQueryValue(zeros.data(), "\\VarFileInfo\\Translation", &value, &length));
}

}  // namespace
}  // namespace adcpaneltest
