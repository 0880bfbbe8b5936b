#pragma once

// One running instance per user: the first start listens on a local socket
// named after the program's instance name; a later start finds it, asks it
// to come to the front and to open the files it was given, and ends.

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace ui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it now listens. False when
    // another instance answered; it has been asked to come to the front
    // and to open `files` (absolute paths).
    bool claim(const QStringList& files = {});

    // The socket name: the instance name and the user, so that users on one
    // computer do not meet.
    QString socketName() const { return m_socketName; }

signals:
    // A later start asked this instance to show itself.
    void raiseRequested();
    // ... and to open these files.
    void openRequested(const QStringList& files);

private:
    bool askRunningInstance(const QStringList& files);

    QString m_socketName;
    QLocalServer* m_server = nullptr;
};

} // namespace ui
