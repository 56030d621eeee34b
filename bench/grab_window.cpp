// Saves a picture of a window (decimal or 0x hex) on the display in DISPLAY
// as a PNG, scaled by FACTOR (default 1): the screenshots of the manual (docs/).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: grab_window WINDOW FILE.png [FACTOR]\n");
    return 2;
  }
  QGuiApplication application(argc, argv);
  const WId window = static_cast<WId>(std::strtoul(argv[1], nullptr, 0));
  QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
  if (argc == 4) {
    const double factor = std::strtod(argv[3], nullptr);
    picture =
        picture.scaledToWidth(static_cast<int>(picture.width() * factor), Qt::SmoothTransformation);
  }
  if (picture.isNull() || !picture.save(argv[2], "PNG")) {
    std::fprintf(stderr, "grab_window: cannot save %s\n", argv[2]);
    return 1;
  }
  return 0;
}
