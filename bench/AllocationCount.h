#pragma once
// The number of operator new calls the process has made so far; a benchmark
// linking AllocationCount.cpp counts every allocation, the library's included.
unsigned long long AllocationCount();
