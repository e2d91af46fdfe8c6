#include "dumpkit/Checksums.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <array>
#include <cstring>

namespace dumpkit {

namespace {

constexpr uint32_t kAdlerModulus = 65521;
// Bytes summed between two reductions: the largest multiple of 16 for which
// the running sums cannot pass 2^32 (zlib's NMAX rounded down).
constexpr size_t kAdlerBlock = 5536;

// The 16 tables of the slicing CRC: table 0 the standard byte table of the
// reflected polynomial, table k the CRC of a byte followed by k zero bytes.
using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr CrcTables makeCrcTables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) != 0 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    tables[0][i] = value;
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t previous = tables[k - 1][i];
      tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = makeCrcTables();

uint32_t crcBytewise(uint32_t state, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) state = kCrcTables[0][(state ^ data[i]) & 0xFF] ^ (state >> 8);
  return state;
}

uint32_t crcLoad32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Sixteen bytes per step through the sixteen tables (little-endian words).
uint32_t crcSliced(uint32_t state, const uint8_t* data, size_t n) {
  const auto& t = kCrcTables;
  for (; n >= 16; n -= 16, data += 16) {
    uint32_t a = crcLoad32(data) ^ state;
    uint32_t b = crcLoad32(data + 4);
    uint32_t c = crcLoad32(data + 8);
    uint32_t d = crcLoad32(data + 12);
    state = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF] ^
            t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^
            t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^ t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^
            t[0][d >> 24];
  }
  return crcBytewise(state, data, n);
}

// Carry-less multiplication folding: four 128-bit lanes folded over 64 bytes
// per step, then into one lane and reduced to 32 bits by Barrett's method.
// The constants are x^k mod P for the reflected polynomial. Takes at least 64
// bytes; the tail of fewer than 16 goes through the tables.
__attribute__((target("pclmul,sse4.1"))) inline __m128i crcFold(__m128i lane, __m128i constants, __m128i next) {
  __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
  __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crcFolded(uint32_t state, const uint8_t* data, size_t n) {
  const __m128i fold4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i fold1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i fold32 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x1F7011641, 0x1DB710641);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };

  __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x2 = load(data + 16);
  __m128i x3 = load(data + 32);
  __m128i x4 = load(data + 48);
  data += 64;
  n -= 64;
  for (; n >= 64; n -= 64, data += 64) {
    x1 = crcFold(x1, fold4, load(data));
    x2 = crcFold(x2, fold4, load(data + 16));
    x3 = crcFold(x3, fold4, load(data + 32));
    x4 = crcFold(x4, fold4, load(data + 48));
  }
  x1 = crcFold(x1, fold1, x2);
  x1 = crcFold(x1, fold1, x3);
  x1 = crcFold(x1, fold1, x4);
  for (; n >= 16; n -= 16, data += 16) x1 = crcFold(x1, fold1, load(data));

  // 128 bits to 64, 64 to 32, then the Barrett reduction.
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, fold1, 0x10), _mm_srli_si128(x1, 8));
  __m128i lowPart = _mm_and_si128(x1, low32);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(lowPart, fold32, 0x00));
  __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10), low32);
  t = _mm_xor_si128(_mm_clmulepi64_si128(t, barrett, 0x00), x1);
  state = static_cast<uint32_t>(_mm_extract_epi32(t, 1));
  return crcBytewise(state, data, n);
}

bool crcCanFold() {
  static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return supported;
}

// One block of at most kAdlerBlock bytes (a multiple of 16) with SSE2: the
// byte sums and the position-weighted sums of 16 bytes at a time, added to a
// and b without reduction.
void adlerBlock(uint64_t* a, uint64_t* b, const uint8_t* data, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLow = _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16);
  const __m128i weightsHigh = _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8);
  __m128i sums = zero;       // byte sums, two 64-bit lanes
  __m128i priorSums = zero;  // the byte sums before each 16 bytes, summed
  __m128i weighted = zero;   // weighted sums, four 32-bit lanes
  for (size_t i = 0; i < n; i += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    priorSums = _mm_add_epi64(priorSums, sums);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsLow));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsHigh));
  }
  alignas(16) uint64_t sumLanes[2], priorLanes[2];
  alignas(16) uint32_t weightedLanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(sumLanes), sums);
  _mm_store_si128(reinterpret_cast<__m128i*>(priorLanes), priorSums);
  _mm_store_si128(reinterpret_cast<__m128i*>(weightedLanes), weighted);
  uint64_t byteSum = sumLanes[0] + sumLanes[1];
  uint64_t weightedSum = uint64_t{weightedLanes[0]} + weightedLanes[1] + weightedLanes[2] + weightedLanes[3];
  *b += n * *a + 16 * (priorLanes[0] + priorLanes[1]) + weightedSum;
  *a += byteSum;
}

}  // namespace

uint32_t adler32(const uint8_t* data, size_t n) {
  uint64_t a = 1;
  uint64_t b = 0;
  while (n >= 16) {
    size_t block = n < kAdlerBlock ? n & ~size_t{15} : kAdlerBlock;
    adlerBlock(&a, &b, data, block);
    a %= kAdlerModulus;
    b %= kAdlerModulus;
    data += block;
    n -= block;
  }
  for (size_t i = 0; i < n; ++i) {
    a += data[i];
    b += a;
  }
  a %= kAdlerModulus;
  b %= kAdlerModulus;
  return static_cast<uint32_t>(b << 16 | a);
}

void crc32Update(uint32_t* state, const uint8_t* data, size_t n) {
  if (n >= 64 && crcCanFold()) {
    *state = crcFolded(*state, data, n);
  } else {
    *state = crcSliced(*state, data, n);
  }
}

}  // namespace dumpkit
