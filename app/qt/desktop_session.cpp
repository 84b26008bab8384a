#include "app/qt/desktop_session.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

#include "core/child_signals.h"

#if defined(__linux__)
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace app::desktop {

namespace {

constexpr int kConnectMs = 1000;
// What a later start asks for fits in a line far shorter than this.
constexpr qsizetype kLongestRequest = 4096;
constexpr int kSimulatorStartMs = 5000;

QString RuntimeFolder() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

// The same file reached by another spelling (a link, "..") is the same configuration.
QString SocketPath(const std::string& configFile) {
    const QFileInfo file(QString::fromStdString(configFile));
    const QString canonical = file.canonicalFilePath();
    const QString key = canonical.isEmpty() ? file.absoluteFilePath() : canonical;
    const QByteArray hash =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return RuntimeFolder() + "/qnl-" + QString::fromLatin1(hash);
}

// A later start's line is answered once: when it ends in a line break, or
// when the peer goes (an older program sends nothing). A peer that sends more
// is cut off at the bound.
void ServeStart(QLocalSocket* peer, const std::function<void(const std::string&)>& onRequest) {
    auto received = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    auto answer = [peer, received, answered, onRequest] {
        if (*answered) return;
        *answered = true;
        const qsizetype end = received->indexOf('\n');
        const std::string line = (end < 0 ? *received : received->left(end)).toStdString();
        peer->disconnectFromServer();
        if (onRequest) onRequest(line);
    };
    auto take = [peer, received, answer] {
        *received += peer->read(kLongestRequest - received->size());
        if (received->contains('\n') || received->size() >= kLongestRequest) answer();
    };
    QObject::connect(peer, &QLocalSocket::readyRead, peer, take);
    QObject::connect(peer, &QLocalSocket::disconnected, peer, [peer, take, answer] {
        take();
        answer();
        peer->deleteLater();
    });
    take();
    if (peer->state() == QLocalSocket::UnconnectedState) {
        answer();
        peer->deleteLater();
    }
}

}  // namespace

InstanceGuard::InstanceGuard(const std::string& configFile)
    : name_(SocketPath(configFile).toStdString()) {}

InstanceGuard::~InstanceGuard() {
    Release();
}

bool InstanceGuard::Claim(const std::string& request,
                          std::function<void(const std::string&)> onRequest) {
    const QString name = QString::fromStdString(name_);
    {
        QLocalSocket running;
        running.connectToServer(name);
        if (running.waitForConnected(kConnectMs)) {
            // One line: what this start asked for, so the running one can say
            // that it was not done. A line break in it would end it early.
            QByteArray line = QByteArray::fromStdString(request).left(kLongestRequest - 1);
            line.replace('\n', ' ');
            running.write(line + '\n');
            running.waitForBytesWritten(kConnectMs);
            running.disconnectFromServer();
            if (running.state() != QLocalSocket::UnconnectedState)
                running.waitForDisconnected(kConnectMs);
            return false;
        }
    }
    server_ = std::make_unique<QLocalServer>();
    // Only this user's programs may ask for the window.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        // Nobody answered above: the socket is left from an instance that died.
        QLocalServer::removeServer(name);
        if (!server_->listen(name)) {
            std::fprintf(
                stderr, "qnl: cannot hold %s (%s): a second start will not find this one\n",
                name.toLocal8Bit().constData(), server_->errorString().toLocal8Bit().constData());
            server_.reset();
            return true;  // running twice is better than not running at all
        }
    }
    QLocalServer* server = server_.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onRequest] {
        while (QLocalSocket* peer = server->nextPendingConnection()) ServeStart(peer, onRequest);
    });
    return true;
}

void InstanceGuard::Release() {
    if (!server_) return;
    server_->close();
    server_.reset();
}

PrivateSimulator::PrivateSimulator() = default;

PrivateSimulator::~PrivateSimulator() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(kSimulatorStartMs)) process_->kill();
        process_->waitForFinished(kSimulatorStartMs);
    }
}

std::string PrivateSimulator::Start(const std::string& simulator, const std::string& profile,
                                    std::string& error) {
    folder_ = std::make_unique<QTemporaryDir>(RuntimeFolder() + "/qnl-simulator-XXXXXX");
    if (!folder_->isValid()) {
        error = "cannot make a folder for the simulator: " + folder_->errorString().toStdString();
        return {};
    }
    const QString link = folder_->filePath(QStringLiteral("ttyQNL0"));
    process_ = std::make_unique<QProcess>();
    process_->setProgram(QString::fromStdString(simulator));
    process_->setArguments({"--link", link, "--profile", QString::fromStdString(profile)});
    process_->setStandardOutputFile(QProcess::nullDevice());
    // Not the program's blocked signals: the simulator must hear its SIGTERM.
#if defined(__linux__)
    // A program that is killed takes its simulator with it.
    const pid_t program = ::getpid();
    process_->setChildProcessModifier([program] {
        core::ResetSignalsForChild();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != program) ::raise(SIGTERM);  // gone before the line above
    });
#else
    process_->setChildProcessModifier([] { core::ResetSignalsForChild(); });
#endif
    process_->start();
    if (!process_->waitForStarted(kSimulatorStartMs)) {
        error = "cannot start " + simulator + ": " + process_->errorString().toStdString();
        return {};
    }
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(link)) {
        if (process_->state() == QProcess::NotRunning || waited.elapsed() > kSimulatorStartMs) {
            error = simulator + " made no terminal";
            return {};
        }
        QThread::msleep(20);
    }
    return link.toStdString();
}

}  // namespace app::desktop
