// zelvo-window-shot WINDOW-ID FILE.png: saves what an X window shows, for
// the README's screenshots of a demo run (scripts/screenshots).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zelvo-window-shot WINDOW-ID FILE.png\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  const WId window = static_cast<WId>(std::strtoull(argv[1], nullptr, 0));
  const QPixmap shot = screen ? screen->grabWindow(window) : QPixmap();
  if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "zelvo-window-shot: cannot grab window %s\n", argv[1]);
    return 1;
  }
  return 0;
}
