#pragma once
// The names under which the simulated card's kernel-mode driver is installed and
// reached, shared by the driver, its install tool and the tests.

// The device node the install tool creates (root-enumerated) and its hardware id,
// which the INF's model line matches.
#define ADC_CARD_SIM_HARDWARE_ID "root\\adc-card-sim"
#define ADC_CARD_SIM_INSTANCE_ID "root\\adc-card-sim\\0"
#define ADC_CARD_SIM_INF "adc-card-sim.inf"
// The driver's service, as the INF names it.
#define ADC_CARD_SIM_SERVICE "adc-card-sim"

// The world side: a device of its own beside the card, opened by programs as
// ADC_CARD_SIM_CONTROL_PATH. Writes carry world-side commands; reads give the
// answer of the last write (or the card's state, on a fresh open).
#define ADC_CARD_SIM_CONTROL_PATH "\\\\.\\AdcCardSimControl"
#define ADC_CARD_SIM_CONTROL_DEVICE L"\\Device\\AdcCardSimControl"
#define ADC_CARD_SIM_CONTROL_LINK L"\\DosDevices\\AdcCardSimControl"
