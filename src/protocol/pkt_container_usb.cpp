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

// The start byte never occurs inside a frame, so the frame is what follows the last start byte
// before the first end byte: bytes before that start byte are a damaged piece (the head of a
// frame cut off before its end), not part of this one. Decoding runs from there in place; each
// byte is written at or before the place it was read from.
void TPktContainerUsb::Unpack(std::uint8_t* Buffer, std::int32_t& Count) {
  std::int32_t start = -1;
  std::int32_t end = Count > 0 ? Count : 0;
  for (std::int32_t i = 0; i < Count; ++i) {
    if (Buffer[i] == PKT_START) {
      start = i;
    } else if (Buffer[i] == PKT_END && start >= 0) {
      end = i;
      break;
    }
  }
  bool escape = false;
  std::int32_t out = 0;
  for (std::int32_t i = start + 1; start >= 0 && i < end; ++i) {
    const std::uint8_t b = Buffer[i];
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
