// Number parsing for the text mesh formats, with the rules of the C scanf
// conversions they replace ("%f", "%ld") but without a call per character:
// leading white space is skipped, a sign is accepted, and the longest prefix
// that forms a number is consumed.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

inline bool isTextSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline const char* skipTextSpace(const char* p, const char* end) {
  while (p < end && isTextSpace(*p)) ++p;
  return p;
}

// Reads one float at p ("%f"); on success advances p past it. A number
// beyond the float range (1e39) is refused rather than read as an infinity,
// which would be no coordinate at all; one too close to zero for a float
// reads as zero or a denormal, as strtof gives. "inf" and "nan" written out
// are read as such.
inline bool parseFloat(const char*& p, const char* end, float& value) {
  const char* start = skipTextSpace(p, end);
  // from_chars takes a minus sign but not a plus sign.
  const char* number = start;
  if (number < end && *number == '+') {
    ++number;
    if (number < end && *number == '-') return false;
  }
  const auto [next, error] = std::from_chars(number, end, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    value = std::strtof(std::string(start, next).c_str(), nullptr);
    if (std::isinf(value)) return false;
  } else if (error != std::errc()) {
    return false;
  }
  p = next;
  return true;
}

// Reads one decimal integer at p ("%ld"), saturating at the 64-bit limits;
// on success advances p past it.
inline bool parseInteger(const char*& p, const char* end, int64_t& value) {
  const char* q = skipTextSpace(p, end);
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
  const char* digits = q;
  uint64_t magnitude = 0;
  constexpr uint64_t limit = uint64_t{1} << 63;
  for (; q < end && *q >= '0' && *q <= '9'; ++q) {
    const uint64_t digit = static_cast<uint64_t>(*q - '0');
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  if (q == digits) return false;
  if (negative) {
    value = magnitude >= limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  } else {
    value = magnitude >= limit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
  }
  p = q;
  return true;
}
