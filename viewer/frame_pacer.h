#pragma once

/// When the window may draw its next frame so that drawing takes at most a
/// given share of one processor: after a frame that cost c seconds of the
/// thread's processor time, the next waits c / share seconds of wall time.
/// The cost counts everything the thread did since the frame was asked
/// for, the painting the frame queued included. The times are the caller's
/// clocks, so that the pacing is a function of them alone.
class FramePacer {
 public:
  explicit FramePacer(double share) : share_(share) {}

  /// `wall` and `processor` in seconds, each from its own fixed origin.
  bool Due(double wall, double processor) const {
    return (wall - drawnWall_) * share_ >= processor - drawnProcessor_;
  }
  void Drawn(double wall, double processor) {
    drawnWall_ = wall;
    drawnProcessor_ = processor;
  }

 private:
  double share_;
  double drawnWall_ = 0;
  double drawnProcessor_ = 0;
};
