#pragma once
/// \file
/// The card library's codes. Their values are the interface: applications written
/// for the card compare results and pass card types as these numbers, so a value
/// never changes. AdcStatusName (AdcStatus.h) gives the status codes' texts.

/// Card type codes, CADC's `adctype`: which card an object drives. Every value
/// other than the two port cards selects the WDM card and is kept as given.
inline constexpr int kAdcLegacyCard = 301;  ///< legacy port card, backend CADIO1
inline constexpr int kAdcIsaCard = 302;     ///< ISA register card, backend CADIO2
inline constexpr int kAdcWdmCard = 303;     ///< WDM card behind its driver, backend CADIO

/// Facade status codes: the results of CADC's operations.
inline constexpr int kAdcOk = 0;
inline constexpr int kAdcNotRunning = 101;     ///< DataRead: no acquisition is running
inline constexpr int kAdcNoTemperature = 102;  ///< ReadTem: sensor not served, read failed, parity
inline constexpr int kAdcStartFailed = 103;    ///< ADConfig, ADStart: configuring or starting failed
inline constexpr int kAdcReadFailed = 104;     ///< DataRead: reading the data failed
inline constexpr int kAdcStopFailed = 105;     ///< ADStop, ADStopAll; peripheral lines: also not on this card
inline constexpr int kAdcNoBackend = 106;      ///< no ADConfig or ADStart has created the backend

/// Device status codes: the results of CADIO's operations (0 is success too).
inline constexpr int kAdcNoReadBuffer = 201;    ///< Acc_DataRead: the read buffer could not be allocated
inline constexpr int kAdcNoDevice = 202;        ///< the card was not found or could not be opened
inline constexpr int kAdcDataReadFailed = 203;  ///< Acc_DataRead: the read from the device failed
inline constexpr int kAdcRequestFailed = 204;   ///< the control request failed

/// Sensor kind codes, ReadTem's `kind`.
inline constexpr int kAdcPt100 = 201;       ///< PT100 resistance sensor (every card)
inline constexpr int kAdcAnalogChip = 202;  ///< analog temperature chip (ISA and WDM cards)
inline constexpr int kAdcTsic = 203;        ///< TSic 506 digital chip (ISA and WDM cards)
