#include "droppinglistener.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long a filler's handshake may take on the loopback before its place counts as taken.
constexpr int kFillerMs = 200;
// More than the backlog's one place, in case the system keeps one more.
constexpr int kMostFillers = 4;

sockaddr_in socketAddress(const QHostAddress &address, quint16 port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(address.toIPv4Address());
    return in;
}

} // namespace

DroppingListener::DroppingListener(const QHostAddress &address, quint16 port)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in in = socketAddress(address, port);
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&in), sizeof in) != 0 || ::listen(m_listener, 0) != 0)
        qWarning("DroppingListener: cannot listen: %s", strerror(errno));
    socklen_t length = sizeof in;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&in), &length);
    m_port = ntohs(in.sin_port);
    // Fill the queue until an attempt is no longer answered.
    for (int i = 0; i < kMostFillers; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr *>(&in), sizeof in);
        pollfd answered{filler, POLLOUT, 0};
        m_fillers << filler;
        if (::poll(&answered, 1, kFillerMs) == 0)
            break; // its SYN was dropped: the queue is full
    }
}

DroppingListener::~DroppingListener()
{
    release();
}

void DroppingListener::release()
{
    for (const int filler : std::as_const(m_fillers))
        ::close(filler);
    m_fillers.clear();
    ::close(m_listener);
    m_listener = -1;
}
