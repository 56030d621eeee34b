#pragma once

/// The example of `chainsim view` that `chainsim --help` and the viewer's own
/// help show; it needs no display.
inline constexpr const char* ViewExample = "chainsim view run.h5 --export view.png";
