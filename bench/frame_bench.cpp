// Building request frames and unpacking reply frames, each against copying the same bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <utility>

#include "bench_frames.h"
#include "protocol/frame.h"
#include "protocol/packets.h"

namespace qev::bench {
namespace {

// The room of the exchange's read buffer, which a reply frame lands in.
constexpr std::size_t TExchangeReadSize = 128;

// Only the const overload of DoNotOptimize is used: with this version of the library GCC can
// miscompile the overload for a modifiable value (here a frame length read back as garbage).

// What an exchange does for every attempt: the request's payload, then its frame.
template <typename TEncode>
void BM_Build(benchmark::State& State, TEncode Encode) {
  for (auto _ : State) {
    benchmark::DoNotOptimize(std::as_const(Encode));
    benchmark::ClobberMemory();
    const TRequest request = Encode();
    std::array<std::uint8_t, FrameRoom(TRequest::kMaxLength)> frame{};
    const std::size_t length = EncodeFrame(request.Payload(), frame);
    benchmark::DoNotOptimize(std::as_const(length));
    benchmark::DoNotOptimize(std::as_const(frame));
  }
}

// What an exchange does with every read: the received bytes land in its buffer (the copy here
// stands for that) and are unpacked in place.
void BM_Unpack(benchmark::State& State, TFrameBytes Frame) {
  std::uint8_t buffer[TExchangeReadSize];
  const volatile std::size_t length = Frame.size();
  for (auto _ : State) {
    const std::size_t count = length;
    std::memcpy(buffer, Frame.data(), count);
    const std::size_t payload = DecodeFrame({buffer, count});
    benchmark::DoNotOptimize(std::as_const(payload));
    benchmark::ClobberMemory();
  }
}

// The floor of both: the frame's bytes copied, nothing else.
void BM_Copy(benchmark::State& State, TFrameBytes Frame) {
  std::uint8_t buffer[TExchangeReadSize];
  const volatile std::size_t length = Frame.size();
  for (auto _ : State) {
    const std::size_t count = length;
    std::memcpy(buffer, Frame.data(), count);
    benchmark::DoNotOptimize(std::as_const(buffer[0]));
    benchmark::ClobberMemory();
  }
}

BENCHMARK_CAPTURE(BM_Build, ping, PingRequest);
BENCHMARK_CAPTURE(BM_Build, schedule_write,
                  [Day = ScheduleWriteRecord()] { return SetOnOffTimeRequest(Day); });
BENCHMARK_CAPTURE(BM_Copy, ping, PingRequestFrame());
BENCHMARK_CAPTURE(BM_Copy, schedule_write, ScheduleWriteFrame());
BENCHMARK_CAPTURE(BM_Unpack, ping_reply, PingReplyFrame());
BENCHMARK_CAPTURE(BM_Unpack, clock_reply, ClockReplyFrame());
BENCHMARK_CAPTURE(BM_Copy, ping_reply, PingReplyFrame());
BENCHMARK_CAPTURE(BM_Copy, clock_reply, ClockReplyFrame());

}  // namespace
}  // namespace qev::bench

BENCHMARK_MAIN();
