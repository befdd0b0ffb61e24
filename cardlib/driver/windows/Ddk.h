#pragma once
// The kernel's headers as this driver includes them, in one place. MinGW's DDK
// header defines two bit-test functions that its own intrin.h has defined
// already, which C++ does not accept twice: intrin.h comes first, and the DDK's
// copies take other names.

#include <intrin.h>
#define InterlockedBitTestAndSet AdcDdkInterlockedBitTestAndSet
#define InterlockedBitTestAndReset AdcDdkInterlockedBitTestAndReset
#include <ddk/wdm.h>
#undef InterlockedBitTestAndSet
#undef InterlockedBitTestAndReset
