/*
 * Routes every reading of the statistics clock through an optional replacement function held
 * atomically, falling back to the steady clock.
 */
#include "telemetry/clock.h"

#include <atomic>

namespace pel::telemetry {

namespace {
std::atomic<NowFunction> replacement{nullptr};
}

Clock::time_point now() {
    const NowFunction reading = replacement.load(std::memory_order_relaxed);
    return reading ? reading() : Clock::now();
}

void setClock(NowFunction reading) { replacement.store(reading, std::memory_order_relaxed); }

}  // namespace pel::telemetry
