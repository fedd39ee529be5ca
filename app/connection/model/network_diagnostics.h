// The diagnostics of the about page for administrators and testers: the DNS fast test (five
// timed round trips to the deployment's resolver) and the check of the tunnel core's local
// ports. Both report failure as a value and never raise.
#pragma once

#include "app/shell/router/navigator.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

// Where the round trip goes.
struct DnsProbeTarget {
    QHostAddress resolver;
    quint16 port = 53;
    // Two labels of 5 and 3 letters.
    QString name;
};

// The deployment's resolver and name.
[[nodiscard]] DnsProbeTarget deployedDnsProbeTarget();

// The 27-byte query: id 0x196B, recursion desired, one question for the IPv4 address of
// `name`.
[[nodiscard]] QByteArray dnsQuery(const QString& name);

inline constexpr std::chrono::seconds kDnsAnswerBound{3};

// Sends the query from a fresh IPv4 socket and times the first datagram that comes back,
// whatever it holds: whole milliseconds, or none after kDnsAnswerBound or on any failure.
QCoro::Task<std::optional<double>> dnsRoundTrip(DnsProbeTarget target);
QCoro::Task<std::optional<double>> dnsRoundTrip();

// The DNS fast-test panel's state.
class DnsFastTest : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DnsFastTest)
    Q_PROPERTY(QString messageKey READ messageKey NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    Q_PROPERTY(QVariantList results READ resultList NOTIFY changed)
    Q_PROPERTY(double minimum READ minimum NOTIFY changed)
    Q_PROPERTY(double maximum READ maximum NOTIFY changed)
    Q_PROPERTY(double average READ average NOTIFY changed)

public:
    using RoundTrip = std::function<QCoro::Task<std::optional<double>>()>;
    static constexpr int kRounds = 5;
    static constexpr std::chrono::seconds kRoundSpacing{1};

    // `roundTrip` defaults to dnsRoundTrip against the deployment's resolver.
    explicit DnsFastTest(RoundTrip roundTrip = {}, QObject* parent = nullptr);

    [[nodiscard]] const QString& messageKey() const { return m_messageKey; }
    [[nodiscard]] bool done() const { return m_done; }
    // The answered round trips in milliseconds, in order.
    [[nodiscard]] const std::vector<double>& results() const { return m_results; }
    [[nodiscard]] QVariantList resultList() const;
    [[nodiscard]] double minimum() const { return m_minimum; }
    [[nodiscard]] double maximum() const { return m_maximum; }
    [[nodiscard]] double average() const { return m_average; }

    // Five rounds a second apart (also after the last), then the figures of the answered
    // ones, or the time-out message when none answered.
    QCoro::Task<void> run();
    Q_INVOKABLE void start();

signals:
    void changed();

private:
    RoundTrip m_roundTrip;
    QString m_messageKey;
    bool m_done = false;
    std::vector<double> m_results;
    double m_minimum = 0;
    double m_maximum = 0;
    double m_average = 0;
};

inline constexpr quint16 kLocalPortCheckPorts[] = {1234, 9876};
inline constexpr std::chrono::milliseconds kLocalPortCheckBound{300};

// Connects to each port of 127.0.0.1 at once, bounded by `bound`: one line per port in the
// given order, "<port>: OPEN" or "<port>: closed", joined by "\n".
QCoro::Task<QString> localPortCheckText(QList<quint16> ports, std::chrono::milliseconds bound = kLocalPortCheckBound);

// The "Check Ports" button: checks 1234 and 9876 and, while the context is still shown,
// hands the text to the port-check dialog.
QCoro::Task<void> showLocalPortCheck(NavigationContext context);

// The content room's port-check dialog. Until that room sets it the text is not shown.
struct DiagnosticsSeams {
    std::function<QCoro::Task<void>(QString text, NavigationContext context)> showPortCheckDialog;
};
[[nodiscard]] DiagnosticsSeams& diagnosticsSeams();
void resetDiagnosticsSeams();

} // namespace velmor::app
