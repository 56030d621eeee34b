/*
 * Holds one constant WindowLook for each window program and picks it by the program's exact name;
 * any other name throws instead of falling back on a default. The two-panel looks (101 and 201)
 * are 360 pixels high and redraw displacements, while the single-panel ones (171 and 71) are 220
 * high and do not.
 */
#include "ui/window_look.h"

#include <stdexcept>
#include <string>

namespace {

constexpr WindowLook Chainsim101Look = {
    .layout = WindowLayout::TwoPanel,
    .windowHeight = 360,
    .leftAxisMaximum = 0.11,
    .parameterCaption = "N=101, h=1.276, k=4, w =0.006, w=0.01",
    .maxTimeCaption = "Max t = 10000",
    .showSmoothCaption = false,
    .redrawDisplacements = true,
};

constexpr WindowLook Chainsim171Look = {
    .layout = WindowLayout::SinglePanel,
    .windowHeight = 220,
    .leftAxisMaximum = 0.1,
    .parameterCaption = "N=171, h=1.276, k=4, w =1, w=1",
    .maxTimeCaption = "Max t = 5000",
    .showSmoothCaption = false,
    .redrawDisplacements = false,
};

constexpr WindowLook Chainsim201Look = {
    .layout = WindowLayout::TwoPanel,
    .windowHeight = 360,
    .leftAxisMaximum = 0.1,
    .parameterCaption = "N=201, h=1.276, k=4, w =1, w=1",
    .maxTimeCaption = "Max t = 5000",
    .showSmoothCaption = false,
    .redrawDisplacements = true,
};

// This is the only look that shows the smooth caption.
constexpr WindowLook Chainsim71Look = {
    .layout = WindowLayout::SinglePanel,
    .windowHeight = 220,
    .leftAxisMaximum = 0.4,
    .parameterCaption = " N=71,  h=0.8,   k=2,   w  =1, w=1",
    .maxTimeCaption = "Max t = 5000",
    .showSmoothCaption = true,
    .redrawDisplacements = false,
};

}  // namespace

const WindowLook& WindowLookOf(std::string_view program) {
  if (program == "chainsim101") return Chainsim101Look;
  if (program == "chainsim171") return Chainsim171Look;
  if (program == "chainsim201") return Chainsim201Look;
  if (program == "chainsim71") return Chainsim71Look;
  // std::string(program) copies the view, which need not end in a null character.
  throw std::invalid_argument("no window program is called " + std::string(program));
}
