#pragma once

#include <QComboBox>
#include <functional>
#include <utility>

namespace qev {

// The port field: its list is read again each time it opens, so a controller plugged in after
// start-up is there to pick.
class TPortCombo : public QComboBox {
 public:
  TPortCombo(std::function<void()> BeforeOpening, QWidget* Parent)
      : QComboBox(Parent), FBeforeOpening(std::move(BeforeOpening)) {}

  void showPopup() override {
    FBeforeOpening();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> FBeforeOpening;
};

}  // namespace qev
