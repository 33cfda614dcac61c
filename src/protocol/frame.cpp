#include "protocol/frame.h"

namespace qev {

std::size_t EncodeFrame(std::span<const std::uint8_t> Payload, std::span<std::uint8_t> Frame) {
  if (Payload.empty() || FrameRoom(Payload.size()) > Frame.size()) return 0;
  std::size_t length = 0;
  Frame[length++] = PKT_START;
  for (const std::uint8_t b : Payload) {
    if (b < PKT_ESCAPE) {
      Frame[length++] = b;
    } else {
      Frame[length++] = PKT_ESCAPE;
      Frame[length++] = static_cast<std::uint8_t>(b - 3);
    }
  }
  Frame[length++] = PKT_END;
  return length;
}

// The start byte never occurs inside a frame, so one that comes before the end byte begins the
// frame again: what was decoded before it is a damaged piece (the head of a frame cut off
// before its end) and is written over. Each byte is written before the place it was read from.
std::size_t DecodeFrame(std::span<std::uint8_t> Received) {
  bool started = false;
  bool escape = false;
  std::size_t out = 0;
  for (const std::uint8_t b : Received) {
    if (b == PKT_START) {
      started = true;
      escape = false;
      out = 0;
      continue;
    }
    if (!started) continue;
    if (b == PKT_END) break;
    if (b == PKT_ESCAPE) {
      escape = true;
      continue;
    }
    Received[out++] = escape ? static_cast<std::uint8_t>(b + 3) : b;
    escape = false;
  }
  return out;
}

}  // namespace qev
