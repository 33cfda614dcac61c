#pragma once

#include <cstdint>
#include <vector>

#include "protocol/pkt_container_usb.h"

namespace qev::support {

using TBytes = std::vector<std::uint8_t>;

// The frame that carries Payload, as the device sends it. A payload longer than a frame holds
// is cut at the frame's size.
inline TBytes Frame(const TBytes& Payload) {
  TPktContainer p;
  for (std::size_t i = 0; i < Payload.size() && i < sizeof(p.Buf); ++i) p.Buf[i] = Payload[i];
  p.Len =
      static_cast<std::int32_t>(Payload.size() < sizeof(p.Buf) ? Payload.size() : sizeof(p.Buf));
  const TPktContainerUsb frame(p);
  return TBytes(frame.Buf, frame.Buf + frame.Len);
}

}  // namespace qev::support
