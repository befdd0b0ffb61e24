#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "Adcctl.h"
#include "ToolPlatform.h"

int main(int argc, char** argv)
{
    adctools::ReserveStandardStreams();
    int status = adctools::RunAdcctl(argc, argv, std::cout, std::cerr, adctools::StandardErrorIsTerminal());
    if (adctools::CommandLeftBlocked()) {
        // Its thread is still in a call: neither the streams it uses nor the
        // objects it holds may be touched again.
        std::fflush(stderr);
        std::_Exit(status);
    }
    // The last of standard output reaches it at the close: checked too.
    if (const int error = adctools::CloseStandardOutput(); error != 0 && status == adctools::kExitOk) {
        std::cerr << "adcctl: cannot write standard output: " << std::strerror(error) << '\n';
        status = adctools::kExitFile;
    }
    return status;
}
