/*
 * Builds model, driver and platform in that order, each needing the last.
 */
#include "SimWdmCard.h"

SimWdmCard::SimWdmCard(std::uint32_t seed) : model_(seed), driver_(model_), platform_(driver_, ports_) {}
