#pragma once

#include <cstdint>

class QColor;

/// A colour as 0x00BBGGRR: red in the low byte, blue in the high byte.
using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clCream = 0xF0FBFF;
// The two system colours the window uses, as a light desktop theme shows them.
inline constexpr TColor clWindowText = clBlack;
inline constexpr TColor clBtnFace = 0xF0F0F0;

/// The one place where a TColor becomes a Qt colour.
QColor ToQColor(TColor color);
