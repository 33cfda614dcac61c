#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qev {

inline constexpr std::uint8_t PKT_START = 0xFF;
inline constexpr std::uint8_t PKT_END = 0xFE;
inline constexpr std::uint8_t PKT_ESCAPE = 0xFD;

// The frame of one payload on the serial line: start byte, body with the three reserved
// values escaped, end byte.

// The frame's length when a payload of Length bytes is escaped at every byte: the room a frame
// of such a payload can need.
constexpr std::size_t FrameRoom(std::size_t Length) { return 2 * Length + 2; }

// Writes the frame of Payload into Frame and returns its length. An empty payload, or one whose
// frame could need more room than Frame has (FrameRoom), gives 0 and writes nothing: nothing is
// sent rather than a frame cut short.
std::size_t EncodeFrame(std::span<const std::uint8_t> Payload, std::span<std::uint8_t> Frame);

// Decodes the first frame among the received bytes in place and returns the payload's length.
// A start byte inside a frame begins a new one: what came before it is a damaged piece and is
// dropped. Writes only within Received.
std::size_t DecodeFrame(std::span<std::uint8_t> Received);

}  // namespace qev
