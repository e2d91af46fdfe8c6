#include "kernels/MD5.h"

#include <bit>
#include <cstring>

namespace volcore::kernels {

namespace {

static_assert(std::endian::native == std::endian::little, "MD5 reads its words little-endian in place");

// floor(abs(sin(i + 1)) * 2^32) for step i.
constexpr uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The left rotation of each round's steps, repeating every four steps.
constexpr int kMd5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The auxiliary function of a round (F, G, H, I of the RFC).
template <int Round>
uint32_t md5Mix(uint32_t b, uint32_t c, uint32_t d) {
  if constexpr (Round == 0) return d ^ (b & (c ^ d));
  if constexpr (Round == 1) return c ^ (d & (b ^ c));
  if constexpr (Round == 2) return b ^ c ^ d;
  return c ^ (b | ~d);
}

// The word of the block that step k (0 to 15) of a round reads.
template <int Round>
constexpr int md5WordOfStep(int k) {
  if constexpr (Round == 0) return k;
  if constexpr (Round == 1) return (1 + 5 * k) % 16;
  if constexpr (Round == 2) return (5 + 3 * k) % 16;
  return (7 * k) % 16;
}

// The 16 steps of one round; each step updates a and then renames the four
// words (a, b, c, d) -> (d, a', b, c), which the unrolled loop turns into
// register choices.
template <int Round>
void md5Round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* x) {
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) {
    const uint32_t sum = a + md5Mix<Round>(b, c, d) + kMd5Sine[16 * Round + k] + x[md5WordOfStep<Round>(k)];
    a = d;
    d = c;
    c = b;
    b += std::rotl(sum, kMd5Shift[Round][k % 4]);
  }
}

}  // namespace

void MD5::Transform(const uint8_t* block) {
  uint32_t x[16];
  std::memcpy(x, block, sizeof(x));
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  md5Round<0>(a, b, c, d, x);
  md5Round<1>(a, b, c, d, x);
  md5Round<2>(a, b, c, d, x);
  md5Round<3>(a, b, c, d, x);
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void MD5::Update(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t buffered = length_ % 64;
  length_ += size;
  if (buffered > 0) {
    const size_t taken = size < 64 - buffered ? size : 64 - buffered;
    std::memcpy(buffer_ + buffered, bytes, taken);
    bytes += taken;
    size -= taken;
    buffered += taken;
    if (buffered < 64) return;
    Transform(buffer_);
  }
  for (; size >= 64; bytes += 64, size -= 64) Transform(bytes);
  if (size > 0) std::memcpy(buffer_, bytes, size);
}

MD5::Digest MD5::Final() {
  // A 1 bit, zeros up to 56 bytes modulo 64, then the message length in bits
  // as 8 bytes, low byte first.
  const uint64_t bitLength = length_ * 8;
  uint8_t padding[72] = {0x80};
  const size_t zeros = (119 - length_ % 64) % 64;
  std::memcpy(padding + 1 + zeros, &bitLength, 8);
  Update(padding, 1 + zeros + 8);
  Digest digest;
  std::memcpy(digest.data(), state_, digest.size());
  return digest;
}

std::string MD5::Hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (const uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace volcore::kernels
