// Where there is no Linux kernel to serve the simulated card through, the
// KernelDriver cases are skipped: the card never leaves SetUp.
#include "UnavailableCard.h"

namespace adccardtest {

std::unique_ptr<CardUnderTest> MakeKernelDriverWdmCard()
{
    return MakeUnavailableCard("Linux only: the card is served through the Linux kernel");
}

}  // namespace adccardtest
