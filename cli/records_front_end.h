#pragma once

#include <cstdio>

#include "run/run_front_end.h"

/// The batch runner's front end: one CSV line "step,t,norm" per refresh.
class RecordsFrontEnd : public RunFrontEnd {
 public:
  /// records may be null: then the refreshes are only counted.
  explicit RecordsFrontEnd(std::FILE* records);

  void DrawRefresh(const RefreshPoint& point) override;

 private:
  std::FILE* records_;
};
