#pragma once
/// \file
/// The Linux form of the WDM card's driver contract. A card of interface class
/// {3D79E867-86AA-4371-9E52-41AE8EC5A177} is a device file in
///   `ROOT/3d79e867-86aa-4371-9e52-41ae8ec5a177/`
/// (ROOT /dev/adc by default, or the folder the environment variable
/// ADC_DEVICE_ROOT names); the first entry in byte order of names is card 0.
/// Each control request is one ADC_IOCTL_CONTROL on an adc_control_request, whose
/// layout has no pointers and is the same for 32-bit and 64-bit callers. The
/// accumulated data are read from the file as 8-byte records (two little-endian
/// 32-bit words each). The file has no position: every read(2) delivers records
/// from the first on, and a read the card's records cannot fill is followed by one
/// read that delivers nothing, so that reading on until the end stops there.
///
/// One open file at a time holds the card: acquisition hardware cannot serve two
/// programs' acquisitions, so while the card's file is open another open(2) of it
/// fails with EBUSY. A driver that knows the holder names its process id, in
/// decimal, in the extended attribute ADC_HOLDER_ATTRIBUTE of the card's file.
/// A driver in user space names its own process id, in decimal, in the extended
/// attribute ADC_DRIVER_ATTRIBUTE of each of its files and folders, the root too.

#include <stdint.h>
#include <sys/ioctl.h>

/// Where the driver serves the cards when the environment does not say otherwise.
#define ADC_DEVICE_ROOT "/dev/adc"
/// The environment variable that moves the device root.
#define ADC_DEVICE_ROOT_VARIABLE "ADC_DEVICE_ROOT"
/// The folder of the card's device interface under the root: its class GUID in lower case.
#define ADC_INTERFACE_DIR "3d79e867-86aa-4371-9e52-41ae8ec5a177"
/// The most input or output bytes one control request carries.
#define ADC_CONTROL_BYTES 16
/// The extended attribute of a device file that names the process holding the card.
#define ADC_HOLDER_ATTRIBUTE "user.adc.holder"
/// The extended attribute of a user-space driver's files that names the driver's process.
#define ADC_DRIVER_ATTRIBUTE "user.adc.driver"

/// One control request through ADC_IOCTL_CONTROL: the code, the input and the room for the answer.
struct adc_control_request {
    uint32_t code;       ///< control code, 0x220000 + 4 x function
    uint32_t in_length;  ///< bytes used in `in` (at most 16)
    /// The input bytes.
    uint8_t in[ADC_CONTROL_BYTES];
    uint32_t out_length;  ///< bytes the caller can take in `out` (at most 16)
    uint32_t returned;    ///< set by the driver: bytes written to `out`
    /// The answer's bytes, set by the driver.
    uint8_t out[ADC_CONTROL_BYTES];
};

/// The ioctl request that carries an adc_control_request to the driver.
#define ADC_IOCTL_CONTROL _IOWR('A', 0x01, struct adc_control_request)

#ifdef __cplusplus
static_assert(sizeof(adc_control_request) == 48, "fixed layout for every caller");
#endif
