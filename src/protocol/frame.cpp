#include "protocol/frame.h"

#include <algorithm>
#include <cstring>

namespace qev {

namespace {

// One past the end byte of the first frame (a start byte, later an end byte) among the bytes
// From..Count of Bytes, or Count when no frame ends there.
std::size_t FrameEnd(const std::uint8_t* Bytes, std::size_t From, std::size_t Count) {
  bool started = false;
  for (std::size_t i = From; i < Count; ++i) {
    if (Bytes[i] == PKT_START) {
      started = true;
    } else if (started && Bytes[i] == PKT_END) {
      return i + 1;
    }
  }
  return Count;
}

}  // namespace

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

std::span<std::uint8_t> TFrameSplitter::Room() { return std::span(FBytes).subspan(FCarried); }

void TFrameSplitter::Received(std::size_t Count) {
  FLength = FCarried + std::min(Count, kRoom - FCarried);
  FCarried = 0;
  FFrom = 0;
}

// A piece is decoded where it lies: DecodeFrame writes only within it, and nothing after it
// moves or changes.
std::optional<std::span<const std::uint8_t>> TFrameSplitter::NextPiece() {
  if (FFrom >= FLength) return std::nullopt;
  const std::size_t end = FrameEnd(FBytes.data(), FFrom, FLength);
  if (FFrom > 0 && end == FLength && FBytes[end - 1] != PKT_END) {
    if (FBytes[FFrom] == PKT_START) {
      FCarried = FLength - FFrom;
      std::memmove(FBytes.data(), FBytes.data() + FFrom, FCarried);
    }
    FLength = 0;
    FFrom = 0;
    return std::nullopt;
  }
  const std::span<std::uint8_t> piece = std::span(FBytes).subspan(FFrom, end - FFrom);
  FFrom = end;
  return piece.first(DecodeFrame(piece));
}

}  // namespace qev
