#pragma once

#include <cstdint>

namespace qev {

// A fixed byte buffer that holds one payload or one frame. A new container is all zero.
class TPktContainer {
 public:
  std::uint8_t Buf[132]{};
  std::int32_t Len = 0;
};

}  // namespace qev
