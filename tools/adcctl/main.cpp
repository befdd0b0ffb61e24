#include <iostream>

#include "Adcctl.h"
#include "ToolPlatform.h"

int main(int argc, char** argv)
{
    return adctools::RunAdcctl(argc, argv, std::cout, std::cerr, adctools::StandardErrorIsTerminal());
}
