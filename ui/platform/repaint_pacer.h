#pragma once

#include <chrono>

/// Spaces the pictures of a window: a screen shows at most about sixty a
/// second, so pushing pixels more often only slows the run down.
class RepaintPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds Interval{16};

  /// True when no picture was pushed yet or the last one is Interval old;
  /// then counts a picture as pushed now.
  bool PictureDue();

 private:
  Clock::time_point lastPicture_{};
  bool pushedOnce_ = false;
};
