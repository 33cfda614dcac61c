// atspi_listen: a minimal screen reader's ear. It joins the accessibility bus of the session,
// asks for every focus and object event, and prints one line per event as a screen reader
// would learn of it: what happened, then the role, name and labelled-by captions of the object
// it happened to, read back from the application over the bus.
//
//   focus: combo box 'Monday, power-on time' labelled-by 'Mo' 'Power-on time'
//   text-changed:insert: label 'Connected to the device' text 'Connected to the device'
//
// "ready" is printed once the listeners are registered. Run it inside the session whose bus the
// application uses (tests/ui/with-atspi.sh); it ends when its standard input closes.
#include <unistd.h>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr unsigned kRelationLabelledBy = 2;

class TListener : public QObject {
  Q_OBJECT

 public:
  explicit TListener(const QDBusConnection& Bus) : FBus(Bus) {}

 public slots:
  void Event(const QDBusMessage& Message) {
    // The arguments of every event: detail string, two numbers, a variant, the application.
    const QList<QVariant> args = Message.arguments();
    QString what = Message.member();
    const QString interface = Message.interface();
    if (interface.endsWith(QLatin1String(".Focus"))) {
      what = QStringLiteral("focus");
    } else if (what == QLatin1String("TextChanged")) {
      what = QStringLiteral("text-changed");
    } else if (what == QLatin1String("PropertyChange")) {
      what = QStringLiteral("property-change");
    } else if (what == QLatin1String("StateChanged")) {
      what = QStringLiteral("state-changed");
    }
    const QString detail = args.isEmpty() ? QString() : args[0].toString();
    if (!detail.isEmpty()) what += QLatin1Char(':') + detail;
    if (what.startsWith(QLatin1String("state-changed")) && detail != QLatin1String("focused"))
      return;
    if (what.startsWith(QLatin1String("state-changed")) && args.size() > 1 &&
        args[1].toInt() == 0) {
      return;  // the focus leaving: the next line says where it went
    }
    QString line = what + QStringLiteral(": ") + Describe(Message.service(), Message.path());
    if (what.startsWith(QLatin1String("text-changed")) && args.size() > 3) {
      const QVariant data = args[3].value<QDBusVariant>().variant();
      line += QStringLiteral(" text '") + data.toString() + QLatin1Char('\'');
    }
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
  }

 private:
  QVariant Call(const QString& Service, const QString& Path, const QString& Interface,
                const QString& Method, const QList<QVariant>& Args = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, Method);
    call.setArguments(Args);
    const QDBusMessage reply = FBus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first();
  }

  QString Name(const QString& Service, const QString& Path) {
    const QVariant name =
        Call(Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {QLatin1String(kAccessible), QStringLiteral("Name")});
    return name.value<QDBusVariant>().variant().toString();
  }

  QString Describe(const QString& Service, const QString& Path) {
    const QString role =
        Call(Service, Path, QLatin1String(kAccessible), QStringLiteral("GetRoleName")).toString();
    QString text = role + QStringLiteral(" '") + Name(Service, Path) + QLatin1Char('\'');
    // a(ua(so)): each relation's type and its targets.
    const QVariant relations =
        Call(Service, Path, QLatin1String(kAccessible), QStringLiteral("GetRelationSet"));
    QStringList captions;
    if (relations.canConvert<QDBusArgument>()) {
      const QDBusArgument arg = relations.value<QDBusArgument>();
      arg.beginArray();
      while (!arg.atEnd()) {
        unsigned type = 0;
        arg.beginStructure();
        arg >> type;
        arg.beginArray();
        while (!arg.atEnd()) {
          QString service;
          QDBusObjectPath path;
          arg.beginStructure();
          arg >> service >> path;
          arg.endStructure();
          if (type == kRelationLabelledBy) {
            captions << QLatin1Char('\'') + Name(service, path.path()) + QLatin1Char('\'');
          }
        }
        arg.endArray();
        arg.endStructure();
      }
      arg.endArray();
    }
    if (!captions.isEmpty()) text += QStringLiteral(" labelled-by ") + captions.join(' ');
    return text;
  }

  QDBusConnection FBus;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QDBusReply<QString> address = QDBusConnection::sessionBus().call(
      QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                     QStringLiteral("/org/a11y/bus"),
                                     QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
      QDBus::Block, 10000);
  if (!address.isValid()) {
    std::fprintf(stderr, "atspi_listen: no accessibility bus\n");
    return 1;
  }
  QDBusConnection bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("a11y"));
  if (!bus.isConnected()) {
    std::fprintf(stderr, "atspi_listen: cannot join the accessibility bus\n");
    return 1;
  }
  TListener listener(bus);
  for (const char* interface : {"org.a11y.atspi.Event.Focus", "org.a11y.atspi.Event.Object"}) {
    bus.connect(QString(), QString(), QLatin1String(interface), QString(), &listener,
                SLOT(Event(QDBusMessage)));
  }
  for (const char* event : {"Focus:", "Object:"}) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    call.setArguments({QLatin1String(event), QStringList{}, QString()});
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
      std::fprintf(stderr, "atspi_listen: %s\n", reply.errorMessage().toUtf8().constData());
      return 1;
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&app, &input] {
    char buffer[256];
    if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
      input.setEnabled(false);
      app.quit();
    }
  });
  return QCoreApplication::exec();
}

#include "atspi_listen.moc"
