// The processor state module code computes in. A host thread may call with any x87
// control word: a Direct3D device leaves 24-bit precision on its thread, mingw's
// start-up code sets 64 bits, some runtimes unmask exceptions. Module code computes
// plain doubles whatever the caller's word, and hands the caller its word back.
// Free of Windows: the host-free rules use asDouble, hosts use the register access.
#pragma once

#include <cstdint>

namespace gauge {

// 53-bit significands, round to nearest, every exception masked: the word a Windows
// thread starts with, and the one every module entry computes in.
inline constexpr uint16_t ModuleControlWord = 0x027F;

// x87 exception flags and masks share their low six bits (invalid, denormal, divide
// by zero, overflow, underflow, precision).
inline constexpr uint16_t X87Exceptions = 0x3F;

#if (defined(__i386__) || defined(__x86_64__)) && !defined(__SSE2_MATH__)
#define GAUGE_X87_MATH 1
#else
#define GAUGE_X87_MATH 0
#endif

// The value as a double: its precision and its exponent range. Even at 53-bit
// precision x87 registers keep a wider exponent, so a sum that overflows as a double
// stays finite in a register (and a subnormal keeps bits it does not have) until it
// is stored. Storing it is what makes it a double; where the arithmetic is done in
// doubles already this is nothing.
inline double asDouble(double x) {
#if GAUGE_X87_MATH
  asm("" : "+m"(x));
#endif
  return x;
}

#if defined(__i386__) || defined(__x86_64__)
inline uint16_t x87ControlWord() {
  uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
inline uint16_t x87StatusWord() {
  uint16_t word;
  asm volatile("fnstsw %0" : "=m"(word));
  return word;
}
inline void loadX87ControlWord(uint16_t word) {
  asm volatile("fldcw %0" : : "m"(word) : "memory");
}
// Exception flags are sticky, and one left set that the caller's word unmasks traps
// at the caller's next floating-point instruction.
inline void clearX87Exceptions() {
  asm volatile("fnclex" : : : "memory");
}
#endif

}  // namespace gauge
