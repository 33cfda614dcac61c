// Автопоиск as the user presses it with two devices on the machine: the port in the field is
// asked first, and a connection whose device answers stays as it is.
#include <gtest/gtest.h>

#include <QApplication>

#include "two_devices.h"

namespace qev {
namespace {

class TWindowSearch : public test::TTwoDevices {
 protected:
  TWindowSearch() : TTwoDevices({}) {}
};

TEST_F(TWindowSearch, WhileConnectedKeepsTheConnectionWhoseDeviceAnswers) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  const std::uint32_t connection = W->Control()->GetConnectionCount();
  test::Click(W->SearchButton);
  ASSERT_TRUE(TickUntil([&] {
    return W->Control()->MailboxFree() && W->Control()->GetState() == stConnected &&
           !W->Control()->GetSearchLog().empty();
  }));
  EXPECT_EQ(W->Control()->GetConnectionCount(), connection) << "the connection was made anew";
  // The search may have ended just after the last tick read the controller: the next one shows
  // its end.
  W->Tick();
  EXPECT_EQ(W->PortField->currentText(), QString::fromStdString(A.Path()));
  EXPECT_EQ(W->StatusText(), QStringLiteral("Установлено соединение с устройством"));
}

// B, typed into the field, is asked first, though A comes first in the list and answers too.
TEST_F(TWindowSearch, AsksThePortInTheFieldFirst) {
  W = std::make_unique<TfMain>(test::FixedPorts({A.ListedName(), B.ListedName()}));
  W->TickTimer()->stop();
  W->show();
  ASSERT_TRUE(test::Settled(*W));
  test::TypeInto(W->PortField, QString::fromStdString(B.Path()));
  test::Click(W->SearchButton);
  ASSERT_TRUE(TickUntil([&] { return W->Control()->GetState() == stConnected; }));
  EXPECT_EQ(W->Control()->GetPortName(), B.Path());
  EXPECT_EQ(W->PortField->currentText(), QString::fromStdString(B.Path()));
}

}  // namespace
}  // namespace qev
