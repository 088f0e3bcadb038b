/*
 * Turns the byte counts of one download into progress payloads, at most one per interval.
 * after_chunk measures from the last payload it returned, so chunks it skips add to the next
 * payload's speed. final_payload closes the series at 100 percent with the received count as the
 * total.
 */
#include "updater/progress.hpp"

#include <algorithm>
#include <cstdint>

namespace velkor {

std::optional<Json> ProgressMeter::after_chunk(std::uint64_t received, Instant now) {
  // A clock reading before the last one counts as no time.
  const auto elapsed = std::max(now - last_time_, Instant::duration::zero());
  if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed) < interval) return std::nullopt;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  const double speed = static_cast<double>(received - last_received_) / std::max(seconds, 0.001);
  std::uint64_t percent = 0;
  if (expected_total_ > 0) {
    // received × 100 may not fit in 64 bits.
    __extension__ using Wide = unsigned __int128;
    // For example, 50 of 200 bytes gives 25, and more received than expected is held at 100.
    percent = static_cast<std::uint64_t>(std::min<Wide>(Wide{received} * 100 / expected_total_, 100));
  }
  last_time_ = now;
  last_received_ = received;
  return Json{{"percent", percent}, {"received", received}, {"speed", speed}, {"total", expected_total_}};
}

Json ProgressMeter::final_payload(std::uint64_t received) {
  return Json{{"percent", 100}, {"received", received}, {"speed", 0}, {"total", received}};
}

}  // namespace velkor
