// The scale of the full-size oracle and size tests: full in an uninstrumented
// build, reduced under AddressSanitizer, where the same shapes and assertions
// run over fewer rounds or a smaller size. The instrumented code runs several
// times slower, and what the sanitizer checks (every access, every overflow)
// does not need the full size.
#pragma once

namespace testscale {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// `full` in an uninstrumented build, `reduced` under the sanitizer.
template <class T>
constexpr T atScale(T full, T reduced) {
  return kSanitized ? reduced : full;
}

}  // namespace testscale
