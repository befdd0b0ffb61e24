#pragma once
// What the host lent the plug-in, kept for the life of the module. The plug-in's
// entry points write it; the command channel reads it.
#include <array>

#include "HostInterface.h"

namespace adcpanel {

extern ShowLineFunction ShowLineFunc;
extern std::array<HostFunction, FuncInterfaceEntries> FuncInterface;
extern ComHandleType ComHandle;

// The function table's entries in their types; null when the host lent none.
ErrorTextFunction HostErrorTextFunction();
SendAndAnswerFunction HostSendAndAnswerFunction();

}  // namespace adcpanel
