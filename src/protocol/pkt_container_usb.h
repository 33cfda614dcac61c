#pragma once

#include <cstdint>

#include "protocol/pkt_container.h"

namespace qev {

inline constexpr std::uint8_t PKT_START = 0xFF;
inline constexpr std::uint8_t PKT_END = 0xFE;
inline constexpr std::uint8_t PKT_ESCAPE = 0xFD;

// The frame of one payload on the serial line: start byte, body with the three reserved
// values escaped, end byte.
class TPktContainerUsb : public TPktContainer {
 public:
  // Builds the frame of Payload's first Len bytes. An empty payload, or one whose frame
  // would not fit Buf, gives an empty frame: nothing is sent rather than a frame cut short.
  explicit TPktContainerUsb(const TPktContainer& Payload);

  // Decodes the first frame among Count bytes of Buffer in place and sets Count to the
  // payload's length. A start byte inside a frame begins a new one: what came before it is a
  // damaged piece and is dropped. Writes only within the Count bytes it was given.
  static void Unpack(std::uint8_t* Buffer, std::int32_t& Count);
};

}  // namespace qev
