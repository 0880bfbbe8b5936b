#include "single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLockFile>
#include <QLocalSocket>

#include "platform/host.h"

namespace ui {
namespace {

constexpr int kAnswerWaitMs = 2000;
constexpr char kRaise = 'R';

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_socketName(name + QStringLiteral("-") + QString::number(platform::userId()))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::askRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(kAnswerWaitMs))
        return false;
    socket.write(&kRaise, 1);
    socket.waitForBytesWritten(kAnswerWaitMs);
    // The first instance closes the connection once it has read the request.
    socket.waitForDisconnected(kAnswerWaitMs);
    return true;
}

bool SingleInstance::claim()
{
    if (m_server)
        return true;
    // Two starts at the same moment take turns here, so one of them listens
    // and the other finds it.
    QLockFile turn(QDir::temp().filePath(m_socketName + QStringLiteral(".lock")));
    turn.lock();
    if (askRunningInstance())
        return false;
    // Nobody answers: no socket, or one left by an instance that crashed.
    QLocalServer::removeServer(m_socketName);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketName)) {
        // No socket: run without the guard rather than not at all.
        delete server;
        return true;
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            auto readRequest = [this, peer] {
                if (!peer->bytesAvailable())
                    return;
                if (peer->readAll().contains(kRaise))
                    emit raiseRequested();
                peer->disconnectFromServer();
            };
            connect(peer, &QLocalSocket::readyRead, this, readRequest);
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            readRequest(); // the request may have come with the connection
        }
    });
    return true;
}

} // namespace ui
