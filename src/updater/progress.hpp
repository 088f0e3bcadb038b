#pragma once
// The throttle and the figures of the "upd:progress" events of one download.
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/shell.hpp"

namespace velkor {

class ProgressMeter {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds interval{200};

  // `expected_total` is 0 when no size is known; `started` is when the file was created.
  ProgressMeter(std::uint64_t expected_total, Instant started)
      : expected_total_(expected_total), last_time_(started) {}

  // After a chunk has been written: the event's payload when one is due. Whole
  // milliseconds count for the throttle; the speed divides by the exact time.
  std::optional<Json> after_chunk(std::uint64_t received, Instant now);

  // The last event, once the installer file has its name.
  static Json final_payload(std::uint64_t received);

 private:
  std::uint64_t expected_total_;
  Instant last_time_;
  std::uint64_t last_received_ = 0;
};

}  // namespace velkor
