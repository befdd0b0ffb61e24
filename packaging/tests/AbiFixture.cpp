/*
 * Variant macros guard these definitions exactly as they guard the declarations.
 */
#include "AbiFixture.h"

// Defined out of line, so the vtable is emitted here.
Gauge::~Gauge() = default;
#if defined(ABI_FIXTURE_VTABLE)
int Gauge::Scale() const { return 1; }
#endif
int Gauge::Read() const { return value_; }

int Twice(int x) { return 2 * x; }
#if !defined(ABI_FIXTURE_REMOVED)
int Half(int x) { return x / 2; }
#endif
#if defined(ABI_FIXTURE_ADDED)
int Thrice(int x) { return 3 * x; }
#endif
