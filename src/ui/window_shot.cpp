/*
 * Chooses by Qt platform plugin; an xcb window that reports no screen falls through to its own
 * rendering.
 */
#include "ui/window_shot.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace qev {

QImage GrabWindowImage(QWidget& Window) {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    if (QScreen* screen = Window.screen()) return screen->grabWindow(Window.winId()).toImage();
  }
  return Window.grab().toImage();
}

}  // namespace qev
