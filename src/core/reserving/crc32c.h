#pragma once

#include <cstdint>
#include <string_view>

namespace reserving {

// CRC-32C (Castagnoli), of bytes given in pieces of any size: it finds every fault of up to three
// bits in anything shorter than 256 MiB, the most a record of copies may hold, and every run of
// damaged bits up to 32 long. Not the hash of names, which must spread names at little cost
// rather than find every small fault.
class Crc32c {
 public:
  void Add(std::string_view bytes);
  std::uint32_t Value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xffffffff;
};

}  // namespace reserving
