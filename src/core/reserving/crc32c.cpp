/*
 * Works out a CRC-32C eight bytes at a time from tables filled during compilation. Add picks up
 * the remainder in state_ and leaves it there for the next call, so pieces must come in order,
 * while their sizes do not change the result. Value inverts state_ without altering it.
 */
#include "core/reserving/crc32c.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace reserving {

namespace {

// Slicing by 8: table k gives the remainder of a byte followed by k zero bytes, so that eight
// bytes are taken in one step.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  constexpr std::uint32_t Polynomial = 0x82f63b78;  // reflected
  Tables tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t remainder = byte;
    // The mask is all ones when the low bit is set, else 0.
    for (int bit = 0; bit < 8; ++bit)
      remainder = (remainder >> 1) ^ (Polynomial & (0 - (remainder & 1)));
    tables[0][byte] = remainder;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t before = tables[k - 1][byte];
      tables[k][byte] = (before >> 8) ^ tables[0][before & 0xff];
    }
  }
  return tables;
}

constexpr Tables Table = MakeTables();

std::uint32_t Byte(const char* bytes, std::size_t at) {
  // A char may be signed: 0x80 would otherwise widen to 0xffffff80 and index past a table.
  return static_cast<unsigned char>(bytes[at]);
}

}  // namespace

void Crc32c::Add(std::string_view bytes) {
  std::uint32_t state = state_;
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; at += 8, left -= 8) {
    const std::uint32_t low =
        state ^ (Byte(at, 0) | Byte(at, 1) << 8 | Byte(at, 2) << 16 | Byte(at, 3) << 24);
    // The first byte has seven more after it in the step, hence table 7; the last has none, hence
    // table 0.
    state = Table[7][low & 0xff] ^ Table[6][(low >> 8) & 0xff] ^ Table[5][(low >> 16) & 0xff] ^
            Table[4][low >> 24] ^ Table[3][Byte(at, 4)] ^ Table[2][Byte(at, 5)] ^
            Table[1][Byte(at, 6)] ^ Table[0][Byte(at, 7)];
  }
  for (; left > 0; ++at, --left) state = (state >> 8) ^ Table[0][(state ^ Byte(at, 0)) & 0xff];
  state_ = state;
}

}  // namespace reserving
