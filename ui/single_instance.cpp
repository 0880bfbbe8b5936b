#include "single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLockFile>
#include <QLocalSocket>

#include "platform/host.h"

#include <memory>

namespace ui {
namespace {

constexpr int kAnswerWaitMs = 2000;
// A request: 'R', the files as UTF-8 separated by '\n', then '\0'.
constexpr char kRaise = 'R';
constexpr char kEnd = '\0';

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_socketName(name + QStringLiteral("-") + QString::number(platform::userId()))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::askRunningInstance(const QStringList& files)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketName);
    if (!socket.waitForConnected(kAnswerWaitMs))
        return false;
    QByteArray request(1, kRaise);
    request += files.join(u'\n').toUtf8();
    request += kEnd;
    socket.write(request);
    socket.waitForBytesWritten(kAnswerWaitMs);
    // The first instance closes the connection once it has read the request.
    socket.waitForDisconnected(kAnswerWaitMs);
    return true;
}

bool SingleInstance::claim(const QStringList& files)
{
    if (m_server)
        return true;
    // Two starts at the same moment take turns here, so one of them listens
    // and the other finds it.
    QLockFile turn(QDir::temp().filePath(m_socketName + QStringLiteral(".lock")));
    turn.lock();
    if (askRunningInstance(files))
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
            // The request may come in pieces; it ends at kEnd.
            auto buffer = std::make_shared<QByteArray>();
            auto readRequest = [this, peer, buffer] {
                *buffer += peer->readAll();
                if (buffer->isEmpty() || buffer->front() != kRaise)
                    return;
                const qsizetype end = buffer->indexOf(kEnd);
                if (end < 0)
                    return;
                const QString list = QString::fromUtf8(buffer->mid(1, end - 1));
                peer->disconnectFromServer();
                emit raiseRequested();
                const QStringList requested = list.split(u'\n', Qt::SkipEmptyParts);
                if (!requested.isEmpty())
                    emit openRequested(requested);
            };
            connect(peer, &QLocalSocket::readyRead, this, readRequest);
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            readRequest(); // the request may have come with the connection
        }
    });
    return true;
}

} // namespace ui
