// MD5 against the test suite of RFC 1321 (appendix A.5) and against digests
// of messages that end on each side of the padding boundaries (55, 56, 63,
// 64 and 65 bytes), fed whole and in pieces of every size.
#include <gtest/gtest.h>

#include <string>

#include "kernels/MD5.h"

namespace volcore::kernels {

namespace {

std::string md5Hex(const std::string& message) {
  MD5 md5;
  md5.Update(message.data(), message.size());
  return MD5::Hex(md5.Final());
}

struct DigestCase {
  std::string message;
  const char* digest;
};

const DigestCase kDigestCases[] = {
    // RFC 1321, A.5.
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    // Padding boundaries: the length still fits the last block at 55 bytes,
    // needs one more block from 56 to 63, and whole blocks follow from 64.
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
};

TEST(MD5, DigestsOfTheRfcSuiteAndAroundThePadding) {
  for (const DigestCase& c : kDigestCases) EXPECT_EQ(md5Hex(c.message), c.digest) << c.message.size() << " bytes";
}

TEST(MD5, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 37 + 11);
  const std::string whole = md5Hex(message);
  for (size_t piece = 1; piece <= 130; ++piece) {
    MD5 md5;
    for (size_t at = 0; at < message.size(); at += piece)
      md5.Update(message.data() + at, std::min(piece, message.size() - at));
    EXPECT_EQ(MD5::Hex(md5.Final()), whole) << "pieces of " << piece;
  }
}

}  // namespace

}  // namespace volcore::kernels
