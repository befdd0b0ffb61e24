// The plug-in's version block, in an ELF section of its own so that the version
// functions can find it in the module file.
#include <string_view>

#include "AdcVersion.h"
#include "VersionBlock.h"

namespace {

using namespace std::string_view_literals;

constexpr char kTranslation[] = {
    static_cast<char>(ADC_VERSION_LANGUAGE & 0xFF), static_cast<char>(ADC_VERSION_LANGUAGE >> 8),
    static_cast<char>(ADC_VERSION_CODEPAGE & 0xFF), static_cast<char>(ADC_VERSION_CODEPAGE >> 8)};

// Text values keep their terminating zero, as the platform's resources do.
constexpr std::array<vcl::VersionEntry, 3> kEntries = {{
    {"\\VarFileInfo\\Translation"sv, std::string_view(kTranslation, sizeof kTranslation)},
    {ADC_VERSION_KEY_PREFIX "ProductName"sv, std::string_view(ADC_PRODUCT_NAME, sizeof ADC_PRODUCT_NAME)},
    {ADC_VERSION_KEY_PREFIX "FileVersion"sv, std::string_view(ADC_FILE_VERSION, sizeof ADC_FILE_VERSION)},
}};

static_assert(std::string_view(vcl::VersionSectionName) == ".versioninfo");

[[gnu::section(".versioninfo"), gnu::used]] const auto kVersionBlock =
    vcl::BuildVersionBlock<vcl::VersionBlockSize(kEntries)>(kEntries);

}  // namespace
