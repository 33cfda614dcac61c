// The real window on a display server (xcb on Xvfb): connected to the simulated device, then
// read back from the server as a PNG. Run by CTest under xvfb-run.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <cstdlib>

#include "sim/device_simulator.h"
#include "ui/main_window.h"
#include "ui/window_shot.h"
#include "ui_support.h"

namespace qev {
namespace {

TEST(WindowOnDisplay, ShowsTheConnectedWindowAndSavesAScreenshot) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  const char* path = std::getenv("QEV_SCREENSHOT");
  ASSERT_NE(path, nullptr);

  sim::TDeviceSimulator simulator;
  TfMain window(test::FixedPorts({simulator.ListedName()}));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(test::Settled(window));
  test::Click(window.SearchButton);
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        return window.Control()->GetState() == stConnected &&
               window.ClockLabel->text() != QStringLiteral("?");
      },
      15000));
  QTest::qWait(200);
  window.repaint();

  const QImage image = GrabWindowImage(window);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), window.size() * window.devicePixelRatio());
  ASSERT_TRUE(image.save(QString::fromLocal8Bit(path), "PNG"));

  const QImage saved(QString::fromLocal8Bit(path));
  ASSERT_FALSE(saved.isNull());
  // A drawn window has text, frames and a background: many colours, and dark text pixels in
  // the port label's place.
  QSet<QRgb> colours;
  for (int y = 0; y < saved.height(); y += 2) {
    for (int x = 0; x < saved.width(); x += 2) colours.insert(saved.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20);
  const QRect label = window.PortCaption->geometry().translated(
      window.PortCaption->parentWidget()->mapTo(&window, QPoint(0, 0)));
  int dark = 0;
  for (int y = label.top(); y <= label.bottom(); ++y) {
    for (int x = label.left(); x <= label.right(); ++x) dark += qGray(saved.pixel(x, y)) < 100;
  }
  EXPECT_GT(dark, 50);
}

}  // namespace
}  // namespace qev
