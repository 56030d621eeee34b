/*
 * The first call returns true; after that, a call returns true once 16 ms have passed since the
 * last true.
 */
#include "ui/platform/repaint_pacer.h"

bool RepaintPacer::PictureDue() {
  const Clock::time_point now = Clock::now();
  if (pushedOnce_ && now - lastPicture_ < Interval) return false;
  pushedOnce_ = true;
  lastPicture_ = now;
  return true;
}
