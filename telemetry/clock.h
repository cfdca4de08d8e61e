// The statistics schedule's clock: the steady clock, which tests may replace to
// step through the 30-second cadence without waiting.
#pragma once

#include <chrono>

namespace pel::telemetry {

using Clock = std::chrono::steady_clock;
using NowFunction = Clock::time_point (*)();

Clock::time_point now();

// Test seam: every later reading comes from `reading`; nullptr restores the steady clock.
void setClock(NowFunction reading);

}  // namespace pel::telemetry
