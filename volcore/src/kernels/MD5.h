// MD5 message digest (RFC 1321), for content hashes: the message is fed in
// pieces of any size, then Final pads it and returns the 16 digest bytes.
// Not for security (MD5 is broken as a cryptographic hash).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace volcore::kernels {

class MD5 {
 public:
  using Digest = std::array<uint8_t, 16>;

  // Appends `size` bytes to the message.
  void Update(const void* data, size_t size);

  // The digest of the whole message; the object must not be fed afterwards.
  Digest Final();

  // The 16 bytes in order, each as two lowercase hexadecimal digits, high
  // digit first.
  static std::string Hex(const Digest& digest);

 private:
  // Mixes one 64-byte block into the state.
  void Transform(const uint8_t* block);

  uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  // Bytes fed so far; the last length % 64 of them wait in buffer_.
  uint64_t length_ = 0;
  uint8_t buffer_[64] = {};
};

}  // namespace volcore::kernels
