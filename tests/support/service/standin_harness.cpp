#include "tests/support/service/standin_harness.h"

#include "app/foundation/transport/tls_trust.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace velmor::test {
namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("getsockname failed");
    return ntohs(address.sin_port);
}

// Starts a connect to the port; true when it completed within `wait`.
bool connectCompletes(int fd, int port, int waitMs)
{
    const sockaddr_in address = loopback(port);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    pollfd watched{fd, POLLOUT, 0};
    if (::poll(&watched, 1, waitMs) <= 0)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0;
}

// Stops the service while this thread's event loop runs, and returns once it stopped. The
// stop waits for the connections in progress to end, and a client of this process may need
// this thread for that: a TLS client of Qt's network access hands the end of its handshake
// (and any certificate error) to the thread that made the request, and waits for it before
// it sends the request the service is reading. Blocking here would hold both until the
// service's read time-out.
void stopWhileServingEvents(standins::StandinService& service)
{
    if (!QCoreApplication::instance()) {
        service.stop();
        return;
    }
    QEventLoop loop;
    std::thread stopper([&service, &loop] {
        service.stop();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    stopper.join();
}

} // namespace

const standins::TestCertificateAuthority& testAuthority()
{
    static const standins::TestCertificateAuthority authority;
    static const bool trusted = [] {
        return app::addTrustedRootCertificatesPem(QByteArray::fromStdString(authority.rootPem())) >= 0;
    }();
    if (!trusted)
        throw std::runtime_error("the test authority's root could not be trusted");
    return authority;
}

StandinHarness::StandinHarness(standins::StandinService::Options options)
    : m_service(std::make_unique<standins::StandinService>(std::move(options), testAuthority().issueHostCertificate()))
{
}

StandinHarness::~StandinHarness()
{
    stopWhileServingEvents(*m_service);
}

int StandinHarness::listen(standins::Scenario scenario)
{
    return m_service->listen(0, std::move(scenario));
}

QString StandinHarness::baseUrl(int port) const
{
    return QString::fromStdString(m_service->baseUrl(port));
}

int refusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    const int port = boundPort(fd);
    ::close(fd);
    return port;
}

BlackholeListener::BlackholeListener()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(0);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 0) != 0)
        throw std::runtime_error("cannot set up the blackhole listener");
    m_port = boundPort(m_listener);
    // Fill the accept queue until a connect no longer completes: from then on the kernel
    // drops every new handshake and connects hang.
    for (int i = 0; i < 8; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
        m_fillers.push_back(filler);
        if (!connectCompletes(filler, m_port, 200))
            return;
    }
    throw std::runtime_error("the blackhole listener's queue does not fill up");
}

BlackholeListener::~BlackholeListener()
{
    for (const int filler : m_fillers)
        ::close(filler);
    if (m_listener >= 0)
        ::close(m_listener);
}

UntrustedService::UntrustedService()
    : m_service(std::make_unique<standins::StandinService>(standins::StandinService::Options{},
                                                           m_authority.issueHostCertificate()))
{
    m_port = m_service->listen();
}

UntrustedService::~UntrustedService()
{
    stopWhileServingEvents(*m_service);
}

QString UntrustedService::baseUrl() const
{
    return QString::fromStdString(m_service->baseUrl(m_port));
}

ServiceProcess::ServiceProcess(const QStringList& arguments, std::chrono::milliseconds startBound)
{
    if (!m_folder.isValid())
        throw std::runtime_error("no temporary folder for the service's certificates");
    m_process.setProgram(QString::fromUtf8(velmor::test::paths::serviceProgram()));
    m_process.setArguments(arguments
                           + QStringList{QStringLiteral("--tls-dir"), m_folder.path(), QStringLiteral("--exit-with-stdin")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(static_cast<int>(startBound.count())))
        throw std::runtime_error("velmor-service did not start");
    QElapsedTimer waited;
    waited.start();
    while (!m_process.canReadLine() && waited.elapsed() < startBound.count())
        m_process.waitForReadyRead(static_cast<int>(startBound.count() - waited.elapsed()));
    const QByteArray line = m_process.readLine();
    const QJsonObject ready = QJsonDocument::fromJson(line).object();
    m_caPath = ready.value(QStringLiteral("ca")).toString();
    m_paySite = ready.value(QStringLiteral("pay_site")).toString();
    for (const QJsonValue& url : ready.value(QStringLiteral("urls")).toArray())
        m_urls << url.toString();
    const QJsonObject nodes = ready.value(QStringLiteral("nodes")).toObject();
    for (auto node = nodes.begin(); node != nodes.end(); ++node)
        m_nodePorts.insert(node.key(), node.value().toInt());
    QFile ca(m_caPath);
    if (m_urls.isEmpty() || !ca.open(QIODevice::ReadOnly) || app::addTrustedRootCertificatesPem(ca.readAll()) < 0)
        throw std::runtime_error("velmor-service did not report its listeners");
}

ServiceProcess::~ServiceProcess()
{
    // Closing its input is the child's signal to stop. It ends once its connections end,
    // which may need this thread's event loop (see stopWhileServingEvents), so that runs
    // meanwhile, five seconds at most.
    m_process.closeWriteChannel();
    if (m_process.state() != QProcess::NotRunning && QCoreApplication::instance()) {
        QEventLoop loop;
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        if (m_process.state() != QProcess::NotRunning)
            loop.exec();
    }
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(0)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

} // namespace velmor::test
