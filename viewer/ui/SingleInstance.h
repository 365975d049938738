#pragma once
// One running program per user: the first start listens on a local socket;
// a later start finds it there, asks it to come to the front, and ends.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace ui {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // key names the program; tests give one of their own.
  explicit SingleInstance(const QString& key);
  ~SingleInstance() override;

  // True when this is the first instance (it now listens); false when
  // another one runs and has been asked to come to the front.
  bool Start();
  // Stops answering: a later start runs as the first.
  void Stop();

  // "ipcam-viewer-<uid>".
  static QString DefaultKey();

 signals:
  // Another start asked this instance to come to the front.
  void activationRequested();

 private:
  QString key_;
  QLocalServer server_;
};

}  // namespace ui
