/*
 * Defines the interface's virtual destructor once, outside the header.
 */
#include "PortSpace.h"

PortSpace::~PortSpace() = default;
