#pragma once

#include <cstdint>
#include <vector>

#include "protocol/frame.h"

namespace qev::support {

using TBytes = std::vector<std::uint8_t>;

// The frame that carries Payload, as the device sends it.
inline TBytes Frame(const TBytes& Payload) {
  TBytes frame(FrameRoom(Payload.size()));
  frame.resize(EncodeFrame(Payload, frame));
  return frame;
}

}  // namespace qev::support
