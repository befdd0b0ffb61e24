#pragma once
#include <cstdint>
#include <string>

namespace vcl {

// Colour values as the original toolkit encodes them: 0x00BBGGRR for plain
// colours, 0xFF0000nn for the system colour with index nn.
using TColor = std::int32_t;
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000Fu);
inline constexpr TColor clWindow = static_cast<TColor>(0xFF000005u);
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

struct TFont {
    std::string name = "MS Sans Serif";
    std::int32_t height = -11;  // negative: character height in pixels
    bool bold = false;
    bool operator==(const TFont&) const = default;
};

}  // namespace vcl
