#include "mail/smtproad.h"

#include "kit/countdown.h"
#include "mail/asyncsocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QUrl>

#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <vector>

struct SmtpRoad::Attempt {
    qsizetype endpoint = 0;
    std::unique_ptr<TAsyncSocket> socket;
    QDeadlineTimer headStart;
    QDeadlineTimer bound;
    bool failed = false;

    bool pending() const { return !failed && socket->State() == TSocketState::ssConnecting; }
};

SmtpRoad::SmtpRoad() = default;
SmtpRoad::~SmtpRoad() = default;

void SmtpRoad::Begin(Setup setup)
{
    m_setup = std::move(setup);
    m_tried = QList<bool>(m_setup.endpoints.size(), false);
    m_resolved = false;
    m_ended = false;
    m_addresses.clear();
    m_failure = SmtpFailure::None;
    m_message.clear();
    m_refusedLogins.clear();
}

bool SmtpRoad::HasMore() const
{
    return !m_ended && m_tried.contains(false);
}

void SmtpRoad::Note(SmtpFailure failure, const QString &message)
{
    if (failure == SmtpFailure::None || !TellsMore(failure, m_failure))
        return;
    m_failure = failure;
    m_message = message;
}

void SmtpRoad::Stop()
{
    m_ended = true;
    for (Attempt *attempt : std::as_const(m_running))
        attempt->socket->Close();
    if (m_setup.wait)
        m_setup.wait->Stop();
}

// An endpoint was not reached: shown, and noted for the road.
void SmtpRoad::NotConnected()
{
    const QString reason = QCoreApplication::translate("SmtpRoad", "Can't connect to host '%1'").arg(m_setup.host);
    if (m_setup.display)
        m_setup.display(reason);
    Note(SmtpFailure::Connect, reason);
}

void SmtpRoad::Announce(qsizetype endpoint)
{
    if (!m_setup.announce || !m_setup.display)
        return;
    const SmtpEndpoint &each = m_setup.endpoints[endpoint];
    const QString how = each.Tls == SmtpTls::Implicit ? QStringLiteral(" (TLS)")
                        : each.Tls == SmtpTls::Off    ? QString()
                                                      : QStringLiteral(" (STARTTLS)");
    m_setup.display(QStringLiteral("Łączenie z %1:%2%3…").arg(m_setup.host, each.Port, how));
}

// The server's addresses, looked up once a send, off the window thread and within the first
// endpoint's connect bound. A name that is not found is not found on another port either: the
// road ends there.
bool SmtpRoad::Resolve()
{
    if (m_resolved)
        return !m_addresses.isEmpty();
    m_resolved = true;
    if (const QHostAddress literal = TAsyncSocket::LiteralAddress(m_setup.host); !literal.isNull()) {
        m_addresses = {literal};
        return true;
    }
    const QString refused = TAsyncSocket::UnresolvableName(m_setup.host);
    if (!refused.isEmpty()) {
        m_ended = true;
        Note(SmtpFailure::Lookup, refused); // not shown, as the owner reads ErrorMessage if it cares
        return false;
    }
    QObject context; // a late answer finds it gone, and is dropped
    bool answered = false;
    QList<QHostAddress> found;
    TAsyncSocket::Lookup()(QString::fromLatin1(QUrl::toAce(m_setup.host)), &context,
                           [&](const QList<QHostAddress> &addresses) {
                               answered = true;
                               found = addresses;
                               m_setup.wait->Stop();
                           });
    m_setup.wait->WaitFor([&] { return answered || m_ended; }, m_setup.connectSteps);
    if (m_ended)
        return false;
    m_ended = true; // unless addresses came, nothing is left to try
    if (!answered) {
        NotConnected();
        return false;
    }
    if (found.isEmpty()) {
        Note(SmtpFailure::Lookup, QCoreApplication::translate("SmtpRoad", "Can't resolve hostname '%1'").arg(m_setup.host));
        return false;
    }
    m_ended = false;
    m_addresses = Interleaved(found);
    return true;
}

qsizetype SmtpRoad::Winner(const QList<Contender> &attempts)
{
    for (qsizetype i = 0; i < attempts.size(); ++i) {
        if (attempts[i].failed)
            continue;
        if (attempts[i].connected)
            return i;
        if (!attempts[i].headStartOver)
            break;
    }
    return -1;
}

QList<QHostAddress> SmtpRoad::Interleaved(const QList<QHostAddress> &addresses)
{
    QList<QHostAddress> first;
    QList<QHostAddress> other;
    for (const QHostAddress &address : addresses)
        (address.protocol() == addresses.first().protocol() ? first : other) << address;
    QList<QHostAddress> turns;
    for (qsizetype i = 0; i < qMax(first.size(), other.size()); ++i) {
        if (i < first.size())
            turns << first[i];
        if (i < other.size())
            turns << other[i];
    }
    return turns;
}

// One connection attempt, under way at once; null when the endpoint cannot be used (its port).
std::unique_ptr<SmtpRoad::Attempt> SmtpRoad::Start(qsizetype endpoint, const QHostAddress &address)
{
    const SmtpEndpoint &each = m_setup.endpoints[endpoint];
    auto attempt = std::make_unique<Attempt>();
    attempt->endpoint = endpoint;
    attempt->socket = std::make_unique<TAsyncSocket>();
    TAsyncSocket &socket = *attempt->socket;
    socket.SetCountdownCtrl(m_setup.wait);
    socket.SetTrustedCertificates(m_setup.trusted);
    try {
        socket.SetProto(QStringLiteral("tcp"));
        socket.SetPort(each.Port);
        socket.SetAddr(address.toString());
        socket.SetTlsWanted(each.Tls != SmtpTls::Off);
        socket.Connect();
    } catch (const ESocketError &error) {
        Note(SmtpFailure::Setup, error.message()); // not shown, as a name refused at once
        return nullptr;
    }
    const int interval = qMax(1, m_setup.wait->Interval());
    attempt->headStart = QDeadlineTimer(kHeadStartMs);
    attempt->bound = QDeadlineTimer(qint64(m_setup.connectSteps) * interval);
    return attempt;
}

std::unique_ptr<TAsyncSocket> SmtpRoad::Connect(SmtpEndpoint &chosen)
{
    const auto firstUntried = std::find(m_tried.begin(), m_tried.end(), false);
    if (m_ended || firstUntried == m_tried.end())
        return nullptr;
    Announce(firstUntried - m_tried.begin());
    if (!Resolve()) {
        if (!m_ended)
            *firstUntried = true;
        return nullptr;
    }

    // Every address of every endpoint left, the better endpoint's first.
    QList<std::pair<qsizetype, QHostAddress>> queue;
    for (qsizetype e = 0; e < m_tried.size(); ++e) {
        for (const QHostAddress &address : std::as_const(m_addresses)) {
            if (!m_tried[e])
                queue.append({e, address});
        }
    }
    std::vector<std::unique_ptr<Attempt>> attempts;
    QList<qsizetype> announced{queue.first().first};
    QObject context; // what the sockets and the timer say reaches this race only while it runs
    bool changed = false;
    QTimer due;
    due.setSingleShot(true);
    QObject::connect(&due, &QTimer::timeout, &context, [&] {
        changed = true;
        m_setup.wait->Stop();
    });
    const auto endRace = qScopeGuard([&] { m_running.clear(); });

    // An endpoint whose every attempt failed, with no address of its own left to try, has had
    // its try.
    const auto giveUpFailedEndpoints = [&] {
        for (qsizetype e = 0; e < m_tried.size(); ++e) {
            if (m_tried[e] || !announced.contains(e))
                continue;
            const bool queued = std::any_of(queue.begin(), queue.end(), [e](const auto &c) { return c.first == e; });
            const bool running = std::any_of(attempts.begin(), attempts.end(),
                                             [e](const auto &a) { return a->endpoint == e && !a->failed; });
            if (queued || running)
                continue;
            m_tried[e] = true;
            if (std::none_of(attempts.begin(), attempts.end(), [e](const auto &a) { return a->endpoint == e; }))
                continue; // its port could not be used: noted already
            NotConnected();
        }
    };

    for (;;) {
        changed = false;
        for (const auto &attempt : attempts) {
            const TSocketState state = attempt->socket->State();
            if (attempt->failed || state == TSocketState::ssConnected)
                continue;
            if (state == TSocketState::ssClosed || attempt->bound.hasExpired()) {
                attempt->failed = true;
                attempt->socket->Close();
            }
        }
        if (m_ended) {
            for (const auto &attempt : attempts)
                attempt->socket->Close();
            return nullptr;
        }
        // The first connection in order of preference, once every better attempt has had its
        // head start.
        QList<Contender> contenders;
        for (const auto &attempt : attempts) {
            contenders.append({attempt->socket->State() == TSocketState::ssConnected, attempt->failed,
                               attempt->headStart.hasExpired()});
        }
        if (const qsizetype winner = Winner(contenders); winner >= 0) {
            Attempt &won = *attempts[winner];
            for (const auto &other : attempts) {
                if (other.get() != &won)
                    other->socket->Close();
            }
            m_tried[won.endpoint] = true;
            chosen = m_setup.endpoints[won.endpoint];
            won.socket->disconnect(&context);
            return std::move(won.socket);
        }
        // The next attempt starts when the last one has had its head start, or none runs.
        const bool anyRunning = std::any_of(attempts.begin(), attempts.end(), [](const auto &a) { return a->pending(); });
        if (!queue.isEmpty() && (!anyRunning || attempts.back()->headStart.hasExpired())) {
            const auto [endpoint, address] = queue.takeFirst();
            if (!announced.contains(endpoint)) {
                announced << endpoint;
                Announce(endpoint);
            }
            if (auto attempt = Start(endpoint, address)) {
                QObject::connect(attempt->socket.get(), &TAsyncSocket::StateChanged, &context, [&] { changed = true; });
                m_running << attempt.get();
                attempts.push_back(std::move(attempt));
            } else {
                queue.removeIf([endpoint = endpoint](const auto &c) { return c.first == endpoint; });
            }
            giveUpFailedEndpoints();
            continue;
        }
        giveUpFailedEndpoints();
        if (!anyRunning && queue.isEmpty())
            return nullptr;

        // Wait for a socket to change, or for the next head start or bound to pass.
        qint64 next = std::numeric_limits<qint64>::max();
        qint64 longest = 0;
        for (const auto &attempt : attempts) {
            if (!attempt->pending())
                continue;
            next = qMin(next, attempt->bound.remainingTime());
            if (!attempt->headStart.hasExpired())
                next = qMin(next, attempt->headStart.remainingTime());
            longest = qMax(longest, attempt->bound.remainingTime());
        }
        due.start(int(qBound(qint64(0), next, qint64(std::numeric_limits<int>::max()))));
        const int interval = qMax(1, m_setup.wait->Interval());
        m_setup.wait->WaitFor([&] { return changed || m_ended; }, int(qMax<qint64>(1, (longest + interval - 1) / interval)));
        due.stop();
    }
}
