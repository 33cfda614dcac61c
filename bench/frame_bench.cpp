// Building request frames and unpacking reply frames, each against copying the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <utility>

#include "bench_frames.h"
#include "protocol/pkt_container_usb.h"
#include "protocol/qcr_packets.h"

namespace qev::bench {
namespace {

// Only the const overload of DoNotOptimize is used: with this version of the library GCC can
// miscompile the overload for a modifiable value (here a frame length read back as garbage).

// What an exchange does for every attempt: the record's payload, then its frame.
template <typename TRecord>
void BM_Build(benchmark::State& State, TRecord Record) {
  for (auto _ : State) {
    benchmark::DoNotOptimize(std::as_const(Record));
    benchmark::ClobberMemory();
    const TPktContainerUsb frame(TQevCecRtcPacket{Record});
    benchmark::DoNotOptimize(frame);
  }
}

// What an exchange does with every read: the received bytes land in its buffer (the copy here
// stands for that) and are unpacked in place.
void BM_Unpack(benchmark::State& State, TPktContainerUsb Frame) {
  std::uint8_t buffer[sizeof(Frame.Buf)];
  const volatile std::int32_t length = Frame.Len;
  for (auto _ : State) {
    std::int32_t count = length;
    std::memcpy(buffer, Frame.Buf, static_cast<std::size_t>(count));
    TPktContainerUsb::Unpack(buffer, count);
    benchmark::DoNotOptimize(std::as_const(count));
    benchmark::ClobberMemory();
  }
}

// The floor of both: the frame's bytes copied, nothing else.
void BM_Copy(benchmark::State& State, TPktContainerUsb Frame) {
  std::uint8_t buffer[sizeof(Frame.Buf)];
  const volatile std::int32_t length = Frame.Len;
  for (auto _ : State) {
    const std::int32_t count = length;
    std::memcpy(buffer, Frame.Buf, static_cast<std::size_t>(count));
    benchmark::DoNotOptimize(std::as_const(buffer[0]));
    benchmark::ClobberMemory();
  }
}

BENCHMARK_CAPTURE(BM_Build, ping, TQcrPacketData(cmdPing));
BENCHMARK_CAPTURE(BM_Build, schedule_write, ScheduleWriteRecord());
BENCHMARK_CAPTURE(BM_Copy, ping, PingRequestFrame());
BENCHMARK_CAPTURE(BM_Copy, schedule_write, ScheduleWriteFrame());
BENCHMARK_CAPTURE(BM_Unpack, ping_reply, PingReplyFrame());
BENCHMARK_CAPTURE(BM_Unpack, clock_reply, ClockReplyFrame());
BENCHMARK_CAPTURE(BM_Copy, ping_reply, PingReplyFrame());
BENCHMARK_CAPTURE(BM_Copy, clock_reply, ClockReplyFrame());

}  // namespace
}  // namespace qev::bench

BENCHMARK_MAIN();
