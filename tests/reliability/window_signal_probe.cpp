// The window as qev-config builds it, with its signal handling, on one port given as the last
// argument (the only port its list holds): it searches at once and runs until it is ended.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

#include "link/port_list.h"
#include "ui/end_on_signal.h"
#include "ui/main.h"

int main(int argc, char* argv[]) {
  if (argc < 2) return 2;
  const std::string port = argv[argc - 1];
  QApplication application(argc, argv);
  qev::EndOnSignals();
  const std::string listed =
      port.rfind(qev::PortPathPrefix, 0) == 0 ? port.substr(qev::PortPathPrefix.size()) : port;
  qev::TfMain window([listed] { return std::vector<std::string>{listed}; });
  window.show();
  QTimer::singleShot(0, window.SearchButton, &QPushButton::click);
  return QApplication::exec();
}
