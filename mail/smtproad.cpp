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

// One race of connection attempts, while Connect runs it.
struct SmtpRoad::Race {
    QList<std::pair<qsizetype, QHostAddress>> queue; // the attempts not yet started, best first
    std::vector<std::unique_ptr<Attempt>> attempts;
    QList<qsizetype> announced; // the endpoints the user was told of
    QObject context;            // what the sockets and the timer say reaches this race only
    bool changed = false;
    QTimer due;                 // the next head start or bound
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

void SmtpRoad::End()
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
    attempt->headStart = QDeadlineTimer(kHeadStartMs);
    attempt->bound = m_setup.wait->DeadlineAfter(m_setup.connectSteps);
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
    Race race;
    Prepare(race);
    const auto endRace = qScopeGuard([this] { m_running.clear(); });
    for (;;) {
        race.changed = false;
        if (CloseFailed(race))
            return nullptr;
        if (std::unique_ptr<TAsyncSocket> won = TakeWinner(race, chosen))
            return won;
        const bool anyRunning = std::any_of(race.attempts.begin(), race.attempts.end(),
                                            [](const auto &a) { return a->pending(); });
        // The next attempt starts when the last one has had its head start, or none runs.
        if (!race.queue.isEmpty() && (!anyRunning || race.attempts.back()->headStart.hasExpired())) {
            StartNext(race);
            continue;
        }
        GiveUpFailedEndpoints(race);
        if (!anyRunning && race.queue.isEmpty())
            return nullptr;
        AwaitChange(race);
    }
}

// Every address of every endpoint left in the queue, the better endpoint's first; the first
// endpoint announced already.
void SmtpRoad::Prepare(Race &race)
{
    for (qsizetype e = 0; e < m_tried.size(); ++e) {
        for (const QHostAddress &address : std::as_const(m_addresses)) {
            if (!m_tried[e])
                race.queue.append({e, address});
        }
    }
    race.announced = {race.queue.first().first};
    race.due.setSingleShot(true);
    QObject::connect(&race.due, &QTimer::timeout, &race.context, [this, &race] {
        race.changed = true;
        m_setup.wait->Stop();
    });
}

// Attempts that were refused or ran out of their bound are closed; once the road has ended,
// every one is. True when it has.
bool SmtpRoad::CloseFailed(Race &race)
{
    for (const auto &attempt : race.attempts) {
        const TSocketState state = attempt->socket->State();
        if (attempt->failed || state == TSocketState::ssConnected)
            continue;
        if (state == TSocketState::ssClosed || attempt->bound.hasExpired()) {
            attempt->failed = true;
            attempt->socket->Close();
        }
    }
    if (!m_ended)
        return false;
    for (const auto &attempt : race.attempts)
        attempt->socket->Close();
    return true;
}

// The first connection in order of preference, once every better attempt has had its head
// start: the others are closed, and its endpoint has had its try. Null while none wins.
std::unique_ptr<TAsyncSocket> SmtpRoad::TakeWinner(Race &race, SmtpEndpoint &chosen)
{
    QList<Contender> contenders;
    for (const auto &attempt : race.attempts) {
        contenders.append({attempt->socket->State() == TSocketState::ssConnected, attempt->failed,
                           attempt->headStart.hasExpired()});
    }
    const qsizetype winner = Winner(contenders);
    if (winner < 0)
        return nullptr;
    Attempt &won = *race.attempts[winner];
    for (const auto &other : race.attempts) {
        if (other.get() != &won)
            other->socket->Close();
    }
    m_tried[won.endpoint] = true;
    chosen = m_setup.endpoints[won.endpoint];
    won.socket->disconnect(&race.context);
    return std::move(won.socket);
}

// The next address of the queue is tried, its endpoint announced when it is the first of it.
void SmtpRoad::StartNext(Race &race)
{
    const auto [endpoint, address] = race.queue.takeFirst();
    if (!race.announced.contains(endpoint)) {
        race.announced << endpoint;
        Announce(endpoint);
    }
    if (auto attempt = Start(endpoint, address)) {
        QObject::connect(attempt->socket.get(), &TAsyncSocket::StateChanged, &race.context,
                         [&race] { race.changed = true; });
        m_running << attempt.get();
        race.attempts.push_back(std::move(attempt));
    } else {
        race.queue.removeIf([endpoint = endpoint](const auto &c) { return c.first == endpoint; });
    }
    GiveUpFailedEndpoints(race);
}

// An endpoint whose every attempt failed, with no address of its own left to try, has had its
// try.
void SmtpRoad::GiveUpFailedEndpoints(const Race &race)
{
    for (qsizetype e = 0; e < m_tried.size(); ++e) {
        if (m_tried[e] || !race.announced.contains(e))
            continue;
        const auto ofEndpoint = [e](const auto &a) { return a->endpoint == e; };
        const bool queued = std::any_of(race.queue.begin(), race.queue.end(), [e](const auto &c) { return c.first == e; });
        const bool running = std::any_of(race.attempts.begin(), race.attempts.end(),
                                         [e](const auto &a) { return a->endpoint == e && !a->failed; });
        if (queued || running)
            continue;
        m_tried[e] = true;
        if (std::none_of(race.attempts.begin(), race.attempts.end(), ofEndpoint))
            continue; // its port could not be used: noted already
        NotConnected();
    }
}

// Waits for a socket to change, or for the next head start or bound to pass.
void SmtpRoad::AwaitChange(Race &race)
{
    qint64 next = std::numeric_limits<qint64>::max();
    QDeadlineTimer latest(0);
    for (const auto &attempt : race.attempts) {
        if (!attempt->pending())
            continue;
        next = qMin(next, attempt->bound.remainingTime());
        if (!attempt->headStart.hasExpired())
            next = qMin(next, attempt->headStart.remainingTime());
        latest = qMax(latest, attempt->bound);
    }
    if (latest.hasExpired())
        return; // a bound passed just now: the attempt is given up at once
    race.due.start(int(qBound(qint64(0), next, qint64(std::numeric_limits<int>::max()))));
    m_setup.wait->WaitUntil(latest, [this, &race] { return race.changed || m_ended; });
    race.due.stop();
}
