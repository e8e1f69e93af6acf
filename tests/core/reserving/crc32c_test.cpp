// The record of copies is summed by CRC-32C: the values other implementations give, whatever the
// pieces the bytes come in.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/reserving/crc32c.h"

namespace {

std::uint32_t Crc32cOf(std::string_view bytes) {
  reserving::Crc32c sum;
  sum.Add(bytes);
  return sum.Value();
}

std::string Bytes(unsigned char first, int step) {
  std::string bytes;
  for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<char>(first + step * i));
  return bytes;
}

struct Known {
  const char* name;
  std::string bytes;
  std::uint32_t crc;
};

class Crc32cTest : public testing::TestWithParam<Known> {};

// The check value of the CRC's catalogues, and the iSCSI test vectors of 32 bytes, which go
// through the eight-byte steps.
TEST_P(Crc32cTest, GivesTheKnownValue) { EXPECT_EQ(Crc32cOf(GetParam().bytes), GetParam().crc); }

TEST_P(Crc32cTest, GivesTheSameValueForTheBytesInPieces) {
  const std::string& bytes = GetParam().bytes;
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    for (std::size_t second = cut; second <= bytes.size(); second += 3) {
      reserving::Crc32c sum;
      sum.Add(std::string_view(bytes).substr(0, cut));
      sum.Add(std::string_view(bytes).substr(cut, second - cut));
      sum.Add(std::string_view(bytes).substr(second));
      EXPECT_EQ(sum.Value(), GetParam().crc) << cut << ", " << second;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, Crc32cTest,
                         testing::Values(Known{"Nothing", "", 0},
                                         Known{"CheckValue", "123456789", 0xe3069283},
                                         Known{"Zeros", std::string(32, '\0'), 0x8a9136aa},
                                         Known{"Ones", std::string(32, '\xff'), 0x62a8ab43},
                                         Known{"Rising", Bytes(0, 1), 0x46dd794e},
                                         Known{"Falling", Bytes(31, -1), 0x113fdb5c}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
