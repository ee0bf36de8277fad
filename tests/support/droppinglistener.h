#pragma once

#include <QHostAddress>
#include <QList>

// A port that drops connection attempts, as a firewall that drops SYNs does: it listens with a
// backlog of 0 and its one place is taken, so the system drops the SYNs that come after, and the
// client retries them (after 1 s, 3 s, …).
class DroppingListener {
public:
    // On `address` and `port`; a free port of 127.0.0.1 by default.
    explicit DroppingListener(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    ~DroppingListener();
    DroppingListener(const DroppingListener &) = delete;
    DroppingListener &operator=(const DroppingListener &) = delete;

    quint16 port() const { return m_port; }
    // Gives the port up, so that another listener may take it and answer a client's next SYN.
    void release();

private:
    int m_listener = -1;
    QList<int> m_fillers;
    quint16 m_port = 0;
};
