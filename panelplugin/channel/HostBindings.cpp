/*
 * Starts with nothing lent; each getter casts its table entry afresh, so later writes to the table
 * take effect.
 */
#include "HostBindings.h"

namespace adcpanel {

ShowLineFunction ShowLineFunc = nullptr;
// The braces make every entry null until filled.
std::array<HostFunction, FuncInterfaceEntries> FuncInterface{};
ComHandleType ComHandle = NoComHandle;

ErrorTextFunction HostErrorTextFunction()
{
    return reinterpret_cast<ErrorTextFunction>(FuncInterface[ErrorTextEntry]);
}

SendAndAnswerFunction HostSendAndAnswerFunction()
{
    return reinterpret_cast<SendAndAnswerFunction>(FuncInterface[SendAndAnswerEntry]);
}

}  // namespace adcpanel
