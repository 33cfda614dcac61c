#include "protocol/pkt_container_usb.h"

namespace qev {

namespace {
// Escaping doubles a byte at worst, plus the start and end bytes.
constexpr std::int32_t kMaxPayload =
    (static_cast<std::int32_t>(sizeof(TPktContainer::Buf)) - 2) / 2;
}  // namespace

TPktContainerUsb::TPktContainerUsb(const TPktContainer& Payload) {
  Len = 0;
  if (Payload.Len <= 0 || Payload.Len > kMaxPayload) return;
  Buf[Len++] = PKT_START;
  for (std::int32_t i = 0; i < Payload.Len; ++i) {
    const std::uint8_t b = Payload.Buf[i];
    if (b < PKT_ESCAPE) {
      Buf[Len++] = b;
    } else {
      Buf[Len++] = PKT_ESCAPE;
      Buf[Len++] = static_cast<std::uint8_t>(b - 3);
    }
  }
  Buf[Len++] = PKT_END;
}

// The start byte never occurs inside a frame, so one that comes before the end byte begins the
// frame again: what was decoded before it is a damaged piece (the head of a frame cut off
// before its end) and is written over. Each byte is written before the place it was read from.
void TPktContainerUsb::Unpack(std::uint8_t* Buffer, std::int32_t& Count) {
  bool started = false;
  bool escape = false;
  std::int32_t out = 0;
  for (std::int32_t i = 0; i < Count; ++i) {
    const std::uint8_t b = Buffer[i];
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
    Buffer[out++] = escape ? static_cast<std::uint8_t>(b + 3) : b;
    escape = false;
  }
  Count = out;
}

}  // namespace qev
