#include <iostream>

#include "Adcctl.h"

int main(int argc, char** argv) { return RunAdcctl(argc, argv, std::cout, std::cerr); }
