/*
 * Hands each call on to RealClock(), first counting any sleep of exactly kLoopSleepMs.
 */
#include "cli/pass_clock.h"

namespace qev::cli {

TCalendarTime TPassClock::Now() { return RealClock().Now(); }

void TPassClock::Sleep(std::uint32_t Ms) {
  if (Ms == kLoopSleepMs) ++FPasses;
  RealClock().Sleep(Ms);
}

std::uint32_t TPassClock::GetTickCount() { return RealClock().GetTickCount(); }

}  // namespace qev::cli
