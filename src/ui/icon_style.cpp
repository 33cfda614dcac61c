#include "ui/icon_style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>

namespace qev {

namespace {

// An icon of the style that is read when it is first drawn or measured.
class TIconWhenDrawn : public QIconEngine {
 public:
  TIconWhenDrawn(const QStyle* Style, QStyle::StandardPixmap Which)
      : FStyle(Style), FWhich(Which) {}

  void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State State) override {
    Icon().paint(Painter, Rect, Qt::AlignCenter, Mode, State);
  }
  QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
    return Icon().pixmap(Size, Mode, State);
  }
  QSize actualSize(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
    return Icon().actualSize(Size, Mode, State);
  }
  QList<QSize> availableSizes(QIcon::Mode Mode, QIcon::State State) override {
    return Icon().availableSizes(Mode, State);
  }
  // Asking whether there is an icon reads nothing: the style has one.
  bool isNull() override { return false; }
  QIconEngine* clone() const override { return new TIconWhenDrawn(*this); }

 private:
  const QIcon& Icon() {
    if (!FRead) {
      FRead = true;
      if (FStyle) FIcon = FStyle->standardIcon(FWhich);
    }
    return FIcon;
  }

  QPointer<const QStyle> FStyle;
  QStyle::StandardPixmap FWhich;
  bool FRead = false;
  QIcon FIcon;
};

class TIconStyle : public QProxyStyle {
 public:
  explicit TIconStyle(QStyle* Base) : QProxyStyle(Base) {}

  QIcon standardIcon(StandardPixmap Which, const QStyleOption* Option,
                     const QWidget* Widget) const override {
    if (Which == SP_ToolBarHorizontalExtensionButton ||
        Which == SP_ToolBarVerticalExtensionButton) {
      return QIcon(new TIconWhenDrawn(baseStyle(), Which));
    }
    return QProxyStyle::standardIcon(Which, Option, Widget);
  }
};

}  // namespace

void ReadIconsWhenDrawn() {
  if (dynamic_cast<TIconStyle*>(QApplication::style()) != nullptr) return;
  // The proxy takes the application's style as its own base, which it keeps.
  QApplication::setStyle(new TIconStyle(QApplication::style()));
}

}  // namespace qev
