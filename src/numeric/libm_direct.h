#pragma once

// glibc's exp, pow and log without the wrapper around them that only sets errno on overflow:
// the same function, so the same bits, at about half the cost of a call. The model kernels
// call them millions of times per fit; nothing here reads errno. Elsewhere the standard ones.

#include <cmath>

#if defined(__GLIBC__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
extern "C" double __exp_finite(double);
extern "C" double __pow_finite(double, double);
extern "C" double __log_finite(double);
__asm__(".symver __exp_finite,__exp_finite@GLIBC_2.15");
__asm__(".symver __pow_finite,__pow_finite@GLIBC_2.15");
__asm__(".symver __log_finite,__log_finite@GLIBC_2.15");
#define VELTRANO_LIBM_DIRECT 1
#endif

namespace veltrano::numeric {

#ifdef VELTRANO_LIBM_DIRECT
inline double direct_exp(double x) { return __exp_finite(x); }
inline double direct_pow(double x, double y) { return __pow_finite(x, y); }
inline double direct_log(double x) { return __log_finite(x); }
#else
inline double direct_exp(double x) { return std::exp(x); }
inline double direct_pow(double x, double y) { return std::pow(x, y); }
inline double direct_log(double x) { return std::log(x); }
#endif

}  // namespace veltrano::numeric
