// Deliberate hardware faults for the crash-guard tests. Sanitizers are kept
// out of these functions so that the real fault happens, and the results go
// to a volatile sink so that the compiler keeps the faulting instruction.
#pragma once

#include <cstdint>

inline volatile int faultSink = 0;

__attribute__((noinline, no_sanitize("undefined"))) inline void divideByZero(int zero) {
  volatile int divisor = zero;
  faultSink = 1 / divisor;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) inline void readAddress(std::uintptr_t address) {
  faultSink = *reinterpret_cast<volatile int*>(address);
}
