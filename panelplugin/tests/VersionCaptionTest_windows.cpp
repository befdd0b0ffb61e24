// Captions read through the system's own version functions from the built
// plug-in beside the test executable and its version resource.
#include <gtest/gtest.h>

#include <string>

#include "Application.h"
#include "Dll_handles.h"
#include "SysUtils.h"
#include "VersionInfo.h"

namespace adcpaneltest {
namespace {

constexpr const char* kNoVersion = "About: No version information available.";

// Looks up one text. A missing key gives a marker that differs from an empty value. The value is
// read up to its first zero byte, so this suits texts and not the binary translation.
std::string Value(const std::vector<unsigned char>& block, const std::string& key)
{
    const void* value = nullptr;
    std::uint32_t length = 0;
    if (!vcl::VerQueryValue(block.data(), key, &value, &length)) return "<missing>";
    return std::string(static_cast<const char*>(value));
}

TEST(WindowsVersionCaption, ThePluginBesideTheExecutableGivesProductAndVersion)
{
    EXPECT_EQ(adcpanel::VersionCaption("ADC.dll"), "Rar ODA - Version: 1.7.2.0");
}

TEST(WindowsVersionCaption, FilesWithoutAVersionResourceGiveTheNoVersionText)
{
    EXPECT_EQ(adcpanel::VersionCaption("no-such-module.dll"), kNoVersion);
    EXPECT_EQ(adcpanel::VersionCaption(vcl::ExtractFileName(vcl::Application->ExeName())), kNoVersion)
        << "the test program carries no version resource";
}

TEST(WindowsVersionCaption, TheResourceHoldsOneTranslationAndBothValues)
{
    const std::string path = ADC_MODULE_PATH;
    // The size is asked for first because the caller provides the buffer that the next call fills.
    const std::uint32_t size = vcl::GetFileVersionInfoSize(path);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(vcl::GetFileVersionInfo(path, size, block.data()));

    const void* value = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(vcl::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u) << "one language and code page pair";
    const auto* words = static_cast<const unsigned char*>(value);
    // Joins two bytes, low one first: 0x09 | 0x04 << 8 is 0x0409. Going byte by byte, the check
    // does not depend on how the value is aligned.
    EXPECT_EQ(words[0] | words[1] << 8, 0x0409);
    EXPECT_EQ(words[2] | words[3] << 8, 0x04E4);

    EXPECT_EQ(Value(block, "\\StringFileInfo\\040904e4\\ProductName"), "Rar ODA");
    // The key has its hex digits in upper case here and in lower case above, and both must be
    // found.
    EXPECT_EQ(Value(block, "\\StringFileInfo\\040904E4\\FileVersion"), "1.7.2.0");
    EXPECT_EQ(Value(block, "\\StringFileInfo\\040904e4\\NoSuchValue"), "<missing>");
}

}  // namespace
}  // namespace adcpaneltest
