#pragma once
/// \file
/// Control codes of the WDM card's driver and the sizes of what they carry. Every
/// request is of device type 0x22, buffered, any access: 0x220000 + 4 x function.
/// Every multi-byte value on the wire is little-endian.

// Plain C headers only: the freestanding card model includes this too.
#include <stdint.h>

namespace AdcControl {

/// The control code of driver function `function`: 0x220000 + 4 x function.
constexpr uint32_t Code(uint32_t function) { return 0x220000u + 4u * function; }

inline constexpr uint32_t SamStart = Code(0x801);           ///< no data
inline constexpr uint32_t SamStop = Code(0x802);            ///< no data
inline constexpr uint32_t TrigSelSet = Code(0x803);         ///< AD_TRIG_SEL(non-zero)
inline constexpr uint32_t TrigSelClear = Code(0x804);       ///< AD_TRIG_SEL(0)
inline constexpr uint32_t SetSamLength = Code(0x806);       ///< in: 4 bytes
inline constexpr uint32_t SetAccCount = Code(0x807);        ///< in: 4 bytes
inline constexpr uint32_t SetSynDivider = Code(0x808);      ///< in: 4 bytes
inline constexpr uint32_t RefTemOn = Code(0x809);           ///< no data
inline constexpr uint32_t RefTemOff = Code(0x80A);          ///< no data
inline constexpr uint32_t ReadAccState = Code(0x80B);       ///< out: 10 bytes
inline constexpr uint32_t SetAccAddr = Code(0x80C);         ///< in: 4 bytes
inline constexpr uint32_t RefAdcRefreshTime = Code(0x80D);  ///< in: 1 byte
inline constexpr uint32_t RefAdcLoad = Code(0x80E);         ///< in: 1 byte, 0x01
inline constexpr uint32_t RefTemRead = Code(0x810);         ///< out: 4 bytes
inline constexpr uint32_t ReadLSwitch = Code(0x811);        ///< out: 1 byte
inline constexpr uint32_t WriteLSwitch = Code(0x812);       ///< in: 1 byte
inline constexpr uint32_t ReadPwrMon = Code(0x813);         ///< out: 1 byte
inline constexpr uint32_t WriteLED = Code(0x814);           ///< in: 2 bytes
inline constexpr uint32_t WriteRelay = Code(0x815);         ///< in: 4 bytes
inline constexpr uint32_t ReadKey = Code(0x816);            ///< out: 1 byte
inline constexpr uint32_t ReadLED = Code(0x817);            ///< out: 2 bytes
inline constexpr uint32_t ReadRelay = Code(0x818);          ///< out: 3 bytes
inline constexpr uint32_t WriteKey = Code(0x819);           ///< in: 1 byte
inline constexpr uint32_t WritePwrMon = Code(0x820);        ///< in: 1 byte

/// The bytes a state poll answers (the facade uses the first).
inline constexpr uint32_t AccStateBytes = 10;
/// The bytes of the relay read that carry the relays.
inline constexpr uint32_t RelayReadBytes = 3;
/// One data record: word 1 then word 2 of a sample point, 4 bytes each.
inline constexpr uint32_t RecordBytes = 8;
/// No control request carries more than this in either direction.
inline constexpr uint32_t MaxControlBytes = 16;

}  // namespace AdcControl
