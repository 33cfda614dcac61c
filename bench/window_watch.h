#pragma once

#include <QGenericPlugin>

// The toolkit's plugin that the bench loads into qev-config to watch its window (see
// window_watch.cpp).
class TWindowWatchPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_watch.json")

 public:
  QObject* create(const QString& Key, const QString& Parameters) override;
};
