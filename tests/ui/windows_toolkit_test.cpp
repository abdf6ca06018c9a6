// The Windows window's toolkit, run under Wine in a prefix as Wine makes it
// (standard font smoothing, no ClearType): the static Qt with its Windows
// platform plugin linked in, the launcher's fonts from the system's font
// database, Qt's Russian texts from the resources, and a window styled the
// way the launcher's is that draws Cyrillic text whole and takes text and
// Enter typed through the system's input queue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>
#include <utility>
#include <vector>

#include "tests/support/windows_input.hpp"
#include "ui/qt/fonts.hpp"

namespace zelvo::launcher {
namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "test_ui_windows_toolkit";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

const QString kCyrillic = QStringLiteral(
    "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя");

const QColor kBackground(0x1b, 0x1d, 0x24);
const QColor kButton(0xe0, 0x5a, 0x2b);

// Colours within a small distance count as the same: the rasteriser blends edges.
bool same_colour(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
             std::abs(a.blue() - b.blue()) <= 12;
}

// The ink of a glyph drawn light on kBackground inside area, summed left and
// right of the middle of its inked columns.
std::pair<long, long> ink_halves(const QImage& image, QRect area) {
  const int background = kBackground.lightness();
  int left = area.right();
  int right = area.left();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, y).lightness() > background + 40) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  std::pair<long, long> halves{0, 0};
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = left; x <= right; ++x) {
      const int weight = std::max(0, image.pixelColor(x, y).lightness() - background);
      if (2 * x < left + right) halves.first += weight;
      if (2 * x > left + right) halves.second += weight;
    }
  }
  return halves;
}

TEST(WindowsToolkit, RunsOnTheWindowsPlatformPlugin) {
  application();
  EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("windows"));
}

TEST(WindowsToolkit, FontFromTheSystemsDatabaseCoversCyrillicAndItsBoldIsBold) {
  application();
  ASSERT_TRUE(load_fonts());
  const QFont font = QGuiApplication::font();
  EXPECT_EQ(font.pixelSize(), 16);
  // The face that answers is the loaded one, not a fallback of the system.
  EXPECT_EQ(QFontInfo(font).family(), font.families().value(0));
  const QFontMetrics metrics(font);
  for (const QChar c : kCyrillic) EXPECT_TRUE(metrics.inFont(c)) << QString(c).toStdString();
  // Headings ask for bold: they get a bold face, wider than the regular one.
  QFont bold = font;
  bold.setBold(true);
  EXPECT_TRUE(QFontInfo(bold).bold());
  EXPECT_GT(QFontMetrics(bold).horizontalAdvance(kCyrillic), metrics.horizontalAdvance(kCyrillic));
  // The same through a style sheet, as the window's headings ask for it.
  QLabel regular_label(kCyrillic);
  QLabel bold_label(kCyrillic);
  regular_label.setStyleSheet(QStringLiteral("font-size: 26px;"));
  bold_label.setStyleSheet(QStringLiteral("font-size: 26px; font-weight: bold;"));
  regular_label.ensurePolished();
  bold_label.ensurePolished();
  EXPECT_TRUE(bold_label.fontInfo().bold());
  EXPECT_GT(bold_label.fontMetrics().horizontalAdvance(kCyrillic),
            regular_label.fontMetrics().horizontalAdvance(kCyrillic));
}

TEST(WindowsToolkit, QtDialogTextsAreRussianFromTheResources) {
  application();
  QTranslator translator;
  ASSERT_TRUE(translator.load(QStringLiteral(":/zelvo/translations/qtbase_ru.qm")));
  QCoreApplication::installTranslator(&translator);
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
  QCoreApplication::removeTranslator(&translator);
}

TEST(WindowsToolkit, StyledWindowDrawsCyrillicAndTakesTypedTextAndEnter) {
  application();
  ASSERT_TRUE(load_fonts());
  QWidget window;
  window.setObjectName("root");
  window.setStyleSheet(QStringLiteral(
      "#root { background: %1; }"
      "QLabel { color: #f2f2f2; }"
      "QLineEdit { background: #2a2d36; color: #f2f2f2; border: 1px solid #3a3e4a; padding: 6px; }"
      "QPushButton { background: %2; color: white; border: none; border-radius: 12px;"
      " min-height: 48px; }")
                           .arg(kBackground.name(), kButton.name()));
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(24, 24, 24, 24);
  auto* title = new QLabel(QStringLiteral("Добро пожаловать в Zelvo Online"));
  auto* symmetric = new QLabel(QStringLiteral("О"));
  auto* name = new QLineEdit;
  auto* play = new QPushButton(QStringLiteral("Играть"));
  layout->addWidget(title);
  layout->addWidget(symmetric);
  layout->addWidget(name);
  layout->addWidget(play);
  int plays = 0;
  QObject::connect(name, &QLineEdit::returnPressed, play, &QPushButton::click);
  QObject::connect(play, &QPushButton::clicked, [&plays] { ++plays; });
  window.resize(420, 260);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));

  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 20000));
  name->setFocus();
  const QString typed = QStringLiteral("Игрок");
  ASSERT_TRUE(test::type_with_enter(typed.toStdWString()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return plays > 0; }, 20000));
  EXPECT_EQ(name->text(), typed);
  EXPECT_EQ(plays, 1);

  // Drawn (and kept in the build folder to look at): the background, the
  // button's fill with its rounded corners left in the background colour,
  // and glyphs whole, not cut at the side: "О", a symmetric letter, has as
  // much ink left of its middle as right of it.
  const QImage image = window.grab().toImage();
  QDir().mkpath(QStringLiteral(ZELVO_SCREENSHOT_DIR));
  image.save(QStringLiteral(ZELVO_SCREENSHOT_DIR "/windows-toolkit.png"));
  const qreal scale = image.devicePixelRatio();
  const auto at = [&](QPoint p) { return image.pixelColor(p * scale); };
  EXPECT_TRUE(same_colour(at({2, 2}), kBackground)) << at({2, 2}).name().toStdString();
  const QRect button = play->geometry();
  const QPoint fill = button.center() + QPoint(0, button.height() / 3);
  EXPECT_TRUE(same_colour(at(fill), kButton));
  EXPECT_TRUE(same_colour(at(button.topLeft() + QPoint(1, 1)), kBackground));
  const QRect letter = symmetric->geometry();
  const auto [left, right] =
      ink_halves(image, QRect(letter.topLeft() * scale, letter.size() * scale));
  EXPECT_GT(left + right, 1000);
  EXPECT_GT(left * 10, right * 8) << left << " left, " << right << " right";
  EXPECT_GT(right * 10, left * 8) << left << " left, " << right << " right";

  // The same pixels reached the screen of the Windows desktop.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        return !shot.isNull() &&
               same_colour(shot.pixelColor(fill * shot.devicePixelRatio()), kButton);
      },
      20000));
}

}  // namespace
}  // namespace zelvo::launcher
