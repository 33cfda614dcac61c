// The health file end to end on loopback: qevctl reads the simulated controller into the
// folder of Debian's node exporter, whose textfile collector serves it over HTTP, and Debian's
// Prometheus scrapes it every second and evaluates the shipped alert rules (their `for:`
// durations shortened). Every process is this test's own, stopped by its id when the test
// ends, passed or not; every file is in the test's own folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "sim/device_simulator.h"
#include "support/day_values.h"
#include "support/spawned.h"
#include "support/wait.h"

namespace qev {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;
using TSystem = std::chrono::system_clock;

// The `for:` of every shipped rule in this test: long enough that a rule has to hold over
// several evaluations (one a second), short enough for the test.
constexpr const char* kShortFor = "3s";
constexpr auto kShortForSeconds = 3s;
// How long anything the test waits for may take on a loaded machine.
constexpr auto kPatience = 40s;

// A folder of the test's own, removed with everything in it.
class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (fs::temp_directory_path() / "qev-monitoring-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) FPath = pattern;
  }
  ~TTempDir() {
    std::error_code ignored;
    if (!FPath.empty()) fs::remove_all(FPath, ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

// A loopback port that nothing listened on a moment ago.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

// The body of GET Path from 127.0.0.1:Port, when the answer is 200 within two seconds.
std::optional<std::string> HttpGet(int Port, const std::string& Path) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(Port));
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + Path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      const auto end = std::chrono::steady_clock::now() + 2s;
      while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[8192];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  close(fd);
  const std::size_t body = answer.find("\r\n\r\n");
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.find(" 200 ") != 8 || body == std::string::npos)
    return std::nullopt;
  return answer.substr(body + 4);
}

// A server started on a free loopback port (Arguments gives its command line for a port) once
// GET ReadyPath answers there. A port that another program took between the look and the
// start is tried again with another, up to three times. The server returned has ended by
// itself when it could not start; its log says why.
std::unique_ptr<support::TSpawned> StartOnFreePort(
    const std::function<std::vector<std::string>(int Port)>& Arguments,
    const std::string& ReadyPath, const fs::path& Folder, const fs::path& Log, int& Port) {
  std::unique_ptr<support::TSpawned> server;
  for (int attempt = 0; attempt < 3; ++attempt) {
    Port = FreeLoopbackPort();
    server = std::make_unique<support::TSpawned>(Arguments(Port), Log.string(), Folder.string());
    if (!server->Started()) return server;
    support::WaitUntil([&] { return HttpGet(Port, ReadyPath).has_value() || !server->Running(); },
                       kPatience, 50ms);
    if (server->Running() || server->Log().find("address already in use") == std::string::npos)
      return server;
  }
  return server;
}

// The value of the sample Name{Labels} in a text exposition, as written there.
std::optional<std::string> Sample(const std::string& Metrics, const std::string& Name,
                                  const std::string& Labels) {
  std::istringstream lines(Metrics);
  const std::string head = Name + "{" + Labels + "} ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(head, 0) == 0) return line.substr(head.size());
  }
  return std::nullopt;
}

// The shipped rules with every `for:` shortened to kShortFor; false when the file has none.
bool WriteShortRules(const fs::path& To) {
  std::ifstream in(QEV_ALERT_RULES);
  std::ofstream out(To);
  const std::regex forLine(R"(^(\s*)for:\s*\S+\s*$)");
  bool any = false;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, forLine)) {
      line = std::regex_replace(line, forLine, std::string("$1for: ") + kShortFor);
      any = true;
    }
    out << line << '\n';
  }
  return any && out.good();
}

// Every day of the simulated week switches the television on at the time of day that the
// device clock read OnAgo ago and off at the one it read OffAgo ago (negative: still to come).
void SetWeek(sim::TDeviceModel& Model, std::chrono::seconds OnAgo, std::chrono::seconds OffAgo) {
  const auto timeOfDay = [&](std::chrono::seconds Ago) {
    const std::time_t t = TSystem::to_time_t(TSystem::now() + Model.ClockOffset - Ago);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
  };
  const std::tm on = timeOfDay(OnAgo);
  const std::tm off = timeOfDay(OffAgo);
  for (std::uint8_t day = 0; day < 7; ++day) {
    Model.Schedule[day] = support::Day(
        day, {support::At(on.tm_hour, on.tm_min), support::At(off.tm_hour, off.tm_min)});
  }
}

// An RFC 3339 time in UTC as Prometheus's API gives it ("2027-01-03T18:30:01.123456789Z").
std::optional<TSystem::time_point> ParseUtc(const std::string& Text) {
  std::tm tm{};
  double seconds = 0;
  if (std::sscanf(Text.c_str(), "%d-%d-%dT%d:%d:%lfZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &seconds) != 6)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  const std::time_t whole = timegm(&tm);
  return TSystem::from_time_t(whole) +
         std::chrono::duration_cast<TSystem::duration>(std::chrono::duration<double>(seconds));
}

class MonitoringLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Folder.Path().empty());
    ASSERT_FALSE(Device.Path().empty());
    fs::create_directory(Textfiles);
    fs::create_directory(Folder.Path() / "data");
    Device.Update([](sim::TDeviceModel& Model) {
      Model.WorkMode = 0;
      Model.TvPowerState = tvOff;
    });
  }

  // One health reading of the simulated controller into the exporter's folder.
  test::TRunResult ReadHealth() {
    return test::RunProgram(QEVCTL_PROGRAM, {"--port", Device.Path(), "health", "--prometheus",
                                             (Textfiles / "qev-sim.prom").string()});
  }

  // The instant query's result, or null when the server does not answer it.
  json Query(const std::string& Expression) {
    std::string encoded;
    for (const unsigned char c : Expression) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += std::isalnum(c) != 0 ? std::string(1, static_cast<char>(c)) : hex;
    }
    const auto body = HttpGet(PrometheusPort, "/api/v1/query?query=" + encoded);
    if (!body) return nullptr;
    const json answer = json::parse(*body, nullptr, false);
    return answer.is_object() ? answer.value("/data/result"_json_pointer, json()) : json();
  }

  // The alerts pending or firing, as "name:state" for the simulated controller's port (and
  // every other alert as "name:state:labels", which none should be).
  std::optional<std::multiset<std::string>> Alerts() {
    const auto body = HttpGet(PrometheusPort, "/api/v1/alerts");
    if (!body) return std::nullopt;
    const json answer = json::parse(*body, nullptr, false);
    if (!answer.is_object() || !answer.contains("data")) return std::nullopt;
    std::multiset<std::string> alerts;
    for (const json& alert : answer["data"].value("alerts", json::array())) {
      const json& labels = alert.value("labels", json::object());
      std::string text = labels.value("alertname", "?") + ":" + alert.value("state", "?");
      if (labels.value("port", "") != Device.Path()) text += ":" + labels.dump();
      alerts.insert(text);
    }
    return alerts;
  }

  // The time of the rule group's last evaluation, by the server's clock.
  std::optional<TSystem::time_point> LastEvaluation() {
    const auto body = HttpGet(PrometheusPort, "/api/v1/rules");
    if (!body) return std::nullopt;
    const json answer = json::parse(*body, nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    for (const json& group : answer.value("/data/groups"_json_pointer, json::array())) {
      if (group.value("name", "") == "qev") return ParseUtc(group.value("lastEvaluation", ""));
    }
    return std::nullopt;
  }

  // Waits until the server holds the scraped sample Expression == Value; when it did, the
  // time it was seen.
  std::optional<TSystem::time_point> WaitForScraped(const std::string& Expression,
                                                    const std::string& Value) {
    std::optional<TSystem::time_point> seen;
    support::WaitUntil(
        [&] {
          const json result = Query(Expression);
          if (result.is_array() && result.size() == 1 &&
              result[0].value("/value/1"_json_pointer, json()) == Value)
            seen = TSystem::now();
          return seen.has_value();
        },
        kPatience, 100ms);
    return seen;
  }

  TTempDir Folder;
  fs::path Textfiles = Folder.Path() / "textfiles";
  sim::TDeviceSimulator Device;
  int PrometheusPort = 0;
};

TEST_F(MonitoringLive, DarkDisplayFiresInTheOnTimeAndNothingInTheOffTime) {
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  // Off time: on in two hours, off two hours ago; the television off, as it should be.
  Device.Update([](sim::TDeviceModel& Model) { SetWeek(Model, -2h, 2h); });
  const test::TRunResult offTime = ReadHealth();
  ASSERT_EQ(offTime.ExitCode, 0) << offTime.Out << offTime.Err;

  int exporterPort = 0;
  const auto exporter = StartOnFreePort(
      [&](int Port) {
        return std::vector<std::string>{QEV_NODE_EXPORTER,
                                        "--web.listen-address=127.0.0.1:" + std::to_string(Port),
                                        "--web.disable-exporter-metrics",
                                        "--collector.disable-defaults",
                                        "--collector.textfile",
                                        "--collector.textfile.directory=" + Textfiles.string()};
      },
      "/metrics", Folder.Path(), Folder.Path() / "exporter.log", exporterPort);
  ASSERT_TRUE(exporter->Running()) << exporter->Log();
  const std::optional<std::string> metrics = HttpGet(exporterPort, "/metrics");
  ASSERT_TRUE(metrics) << exporter->Log();
  const std::string port = "port=\"" + Device.Path() + "\"";
  EXPECT_EQ(Sample(*metrics, "qev_up", port), "1") << *metrics;
  EXPECT_EQ(Sample(*metrics, "qev_tv_expected_on", port), "0") << *metrics;
  EXPECT_EQ(Sample(*metrics, "qev_tv_schedule_mismatch", port), "0") << *metrics;
  EXPECT_EQ(Sample(*metrics, "qev_tv_state", port + ",state=\"off\""), "1") << *metrics;
  EXPECT_TRUE(Sample(*metrics, "node_textfile_mtime_seconds",
                     "file=\"" + (Textfiles / "qev-sim.prom").string() + "\""))
      << *metrics;
  std::printf("exporter serving the health file after %.1f s\n", elapsed());

  const fs::path rules = Folder.Path() / "rules.yml";
  ASSERT_TRUE(WriteShortRules(rules));
  const fs::path config = Folder.Path() / "prometheus.yml";
  std::ofstream(config) << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                        << "rule_files:\n  - " << rules.string() << "\n"
                        << "scrape_configs:\n  - job_name: qev\n    static_configs:\n"
                        << "      - targets: ['127.0.0.1:" << exporterPort << "']\n";
  const auto prometheus = StartOnFreePort(
      [&](int Port) {
        return std::vector<std::string>{QEV_PROMETHEUS, "--config.file=" + config.string(),
                                        "--storage.tsdb.path=" + (Folder.Path() / "data").string(),
                                        "--web.listen-address=127.0.0.1:" + std::to_string(Port)};
      },
      "/-/ready", Folder.Path(), Folder.Path() / "prometheus.log", PrometheusPort);
  ASSERT_TRUE(prometheus->Running()) << prometheus->Log();
  std::printf("server ready after %.1f s\n", elapsed());

  // Nothing pending, nothing firing, at an evaluation made when the off time's reading had
  // been there for longer than any rule's `for`.
  const auto scraped = WaitForScraped("qev_tv_expected_on", "0");
  ASSERT_TRUE(scraped) << prometheus->Log();
  std::printf("first scrape seen after %.1f s\n", elapsed());
  ASSERT_TRUE(support::WaitUntil(
      [&] {
        const auto last = LastEvaluation();
        return last && *last > *scraped + kShortForSeconds + 1s;
      },
      kPatience, 200ms))
      << prometheus->Log();
  EXPECT_EQ(Alerts(), std::multiset<std::string>{});
  std::printf("off time judged (nothing fires) after %.1f s\n", elapsed());

  // On time: on two hours ago, off in two hours; the television stays off.
  Device.Update([](sim::TDeviceModel& Model) { SetWeek(Model, 2h, -2h); });
  const test::TRunResult onTime = ReadHealth();
  EXPECT_EQ(onTime.ExitCode, 4) << onTime.Out << onTime.Err;
  ASSERT_TRUE(WaitForScraped("qev_tv_schedule_mismatch", "1")) << prometheus->Log();
  std::optional<std::multiset<std::string>> alerts;
  ASSERT_TRUE(support::WaitUntil(
      [&] {
        alerts = Alerts();
        return alerts && alerts->count("QevDisplayDark:firing") == 1;
      },
      kPatience, 200ms))
      << prometheus->Log();
  EXPECT_EQ(alerts, std::multiset<std::string>{"QevDisplayDark:firing"});
  std::printf("dark display firing after %.1f s\n", elapsed());
}

}  // namespace
}  // namespace qev
