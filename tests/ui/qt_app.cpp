// One QApplication for every test of a program, created before the first test and gone after
// the last.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    FApp = new QApplication(FArgc, FArgv);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { delete FApp; }

 private:
  int FArgc = 1;
  char FName[8] = "ui-test";
  char* FArgv[2] = {FName, nullptr};
  QApplication* FApp = nullptr;
};

[[maybe_unused]] ::testing::Environment* const QtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace
