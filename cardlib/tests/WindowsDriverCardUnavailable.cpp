// Where there is no Windows kernel-mode driver to serve the simulated card, the
// WindowsDriver cases are skipped: the card never leaves SetUp.
#include "UnavailableCard.h"

namespace adccardtest {

std::unique_ptr<CardUnderTest> MakeWindowsDriverWdmCard()
{
    return MakeUnavailableCard("Windows only: the card is served by the kernel-mode driver adc-card-sim.sys");
}

}  // namespace adccardtest
