#include "viewer/ui/SingleInstance.h"

#include <unistd.h>

#include <QLocalSocket>

namespace ui {
namespace {
constexpr int kConnectWaitMs = 500;
constexpr char kActivate[] = "activate\n";
}  // namespace

SingleInstance::SingleInstance(const QString& key) : key_(key) {
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->readAll().contains("activate")) emit activationRequested();
        socket->disconnectFromServer();
      });
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

SingleInstance::~SingleInstance() { Stop(); }

void SingleInstance::Stop() { server_.close(); }

bool SingleInstance::Start() {
  QLocalSocket probe;
  probe.connectToServer(key_);
  if (probe.waitForConnected(kConnectWaitMs)) {
    probe.write(kActivate);
    probe.waitForBytesWritten(kConnectWaitMs);
    probe.disconnectFromServer();
    return false;
  }
  // Nobody answers: whatever socket file is left belongs to an instance
  // that has ended.
  QLocalServer::removeServer(key_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  // Should listening fail, this instance still runs; it is only not found.
  server_.listen(key_);
  return true;
}

QString SingleInstance::DefaultKey() { return QStringLiteral("ipcam-viewer-%1").arg(::getuid()); }

}  // namespace ui
