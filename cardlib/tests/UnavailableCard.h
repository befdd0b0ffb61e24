#pragma once
// A card kind this platform cannot have: its cases skip in SetUp, saying why,
// and the card is never driven.

#include <memory>

#include "CardUnderTest.h"

namespace adccardtest {

std::unique_ptr<CardUnderTest> MakeUnavailableCard(const char* why);

}  // namespace adccardtest
