#pragma once
// A small library built in variants, each one change away from the first, for
// the ABI check's own tests.

#define ABI_FIXTURE_API __attribute__((visibility("default")))

class ABI_FIXTURE_API Gauge {
public:
    virtual ~Gauge();
#if defined(ABI_FIXTURE_VTABLE)
    virtual int Scale() const;
#endif
    int Read() const;

private:
#if defined(ABI_FIXTURE_LAYOUT)
    int offset_ = 0;
#endif
    int value_ = 0;
};

ABI_FIXTURE_API int Twice(int x);
#if !defined(ABI_FIXTURE_REMOVED)
ABI_FIXTURE_API int Half(int x);
#endif
#if defined(ABI_FIXTURE_ADDED)
ABI_FIXTURE_API int Thrice(int x);
#endif
