// The program qev-config itself: a port given on its command line, or in QEV_PORT, is chosen
// and connected at start. The simulator's requests show the program connected and reading.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>

#include "sim/device_simulator.h"

namespace qev {
namespace {

// A connected window reads the device anew and then its clock once a second: more requests than
// an attempt to connect makes.
constexpr std::size_t kRequestsOfAConnection = 6;

TEST(Program, StartsConnectedToThePortOfItsCommandLineOrOfQevPort) {
  sim::TDeviceSimulator simulator;
  const QString device = QString::fromStdString(simulator.Path());
  struct TCase {
    QStringList Arguments;
    QString QevPort;  // empty: not set
  };
  const TCase cases[] = {
      {{"--port", device}, {}},
      {{"-p", device, "-platform", "offscreen"}, {}},
      {{"--port=" + device}, "/dev/qev-no-such-port"},
      {{}, device},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE((c.Arguments.join(' ') + " QEV_PORT=" + c.QevPort).toStdString());
    simulator.ClearRequests();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("QEV_PORT"));
    if (!c.QevPort.isEmpty()) environment.insert(QStringLiteral("QEV_PORT"), c.QevPort);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(QEV_CONFIG_PROGRAM), c.Arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
    EXPECT_TRUE(simulator.WaitForRequests(kRequestsOfAConnection, std::chrono::seconds(30)))
        << simulator.Requests().size() << " requests";
    program.terminate();
    if (!program.waitForFinished(10000)) {
      program.kill();
      program.waitForFinished(5000);
    }
  }
}

TEST(Program, APortOptionWithoutAPortIsRefused) {
  for (const QStringList& arguments : {QStringList{"--port"}, QStringList{"--port="}}) {
    QProcess program;
    program.start(QStringLiteral(QEV_CONFIG_PROGRAM), arguments);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().contains("--port needs a port"));
  }
}

// The version is -V or --version, as in qevctl, without a display; -v, which is --verbose in
// qevctl, is refused rather than ignored.
TEST(Program, TheVersionIsCapitalVAsInQevctl) {
  for (const char* flag : {"-V", "--version"}) {
    QProcess program;
    program.start(QStringLiteral(QEV_CONFIG_PROGRAM), {QString::fromLatin1(flag)});
    ASSERT_TRUE(program.waitForFinished(10000)) << flag;
    EXPECT_EQ(program.exitCode(), 0) << flag;
    EXPECT_TRUE(program.readAllStandardOutput().startsWith("qev-config ")) << flag;
  }
  QProcess program;
  program.start(QStringLiteral(QEV_CONFIG_PROGRAM), {QStringLiteral("-v")});
  ASSERT_TRUE(program.waitForFinished(10000));
  EXPECT_EQ(program.exitCode(), 2);
  EXPECT_TRUE(program.readAllStandardError().contains("the version is -V or --version"));
}

}  // namespace
}  // namespace qev
