#pragma once

#include <QImage>

class QWidget;

namespace qev {

// A picture of a shown top-level window. On a real display (xcb) the pixels are read back from
// the display server, so they show what the server actually draws; elsewhere the window renders
// itself into the image.
QImage GrabWindowImage(QWidget& Window);

}  // namespace qev
