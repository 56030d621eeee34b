#pragma once

/// When the window may draw its next frame so that drawing takes at most a
/// given share of one processor: after a frame that cost c seconds of the
/// thread's processor time, the next waits c / share seconds of wall time.
/// The times are the caller's clocks, so that the pacing is a function of
/// them alone.
class FramePacer {
 public:
  explicit FramePacer(double share) : share_(share) {}

  /// `wall` in seconds from a fixed origin.
  bool Due(double wall) const { return (wall - drawnWall_) * share_ >= cost_; }
  /// A frame was drawn at `wall` (its end), costing `cost` seconds.
  void Drawn(double wall, double cost) {
    drawnWall_ = wall;
    cost_ = cost;
  }

 private:
  double share_;
  double drawnWall_ = 0;
  double cost_ = 0;
};
