#include "pictures/picture_style.h"

#include <cstdlib>

std::unique_ptr<QApplication> OffscreenPictureApplication() {
  if (QApplication::instance() != nullptr) return nullptr;
  static int argc = 1;
  static char name[] = "chainsim";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return std::make_unique<QApplication>(argc, argv);
}
