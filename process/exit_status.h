#pragma once

/// The exit statuses of chainsim and of the helper programs it starts
/// (chainsim-pictures, chainsim-view), which it reads back as its own; 128 +
/// n after stop signal n.
enum ExitStatus : int {
  ExitCompleted = 0,
  ExitFailed = 1,
  ExitUsage = 2,
  ExitCutOff = 3,
};
