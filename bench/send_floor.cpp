// The floor of sending a message line by line as the client must: each line handed to the
// system by its own send(), lines held back by Nagle pushed out before each reply is awaited
// (as the client does), so no delayed acknowledgement stalls the end. Plain system calls, no
// toolkit and no display: what is left is the cost of the rule itself.
//
//   bench_send_floor PORT MESSAGE [POLLS]
//
// With POLLS, each line also gets that many zero-time polls, as event-loop passes would. Prints
// the session time from connecting to the end of QUIT ("session", seconds) and the time of the
// QUIT exchange alone ("quit", seconds).
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads up to the end of a reply line; smtp-sink answers each command with one line.
void awaitReply(int fd)
{
    char buffer[512];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0 || buffer[n - 1] == '\n')
            return;
    }
}

// Switching delays off and on again sends what Nagle holds back.
void push(int fd)
{
    for (const int delay : {1, 0})
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &delay, sizeof delay);
}

void command(int fd, const std::string &line)
{
    const std::string text = line + "\r\n";
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    push(fd);
    awaitReply(fd);
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bench_send_floor PORT MESSAGE [POLLS]\n");
        return 2;
    }
    std::ifstream message(argv[2], std::ios::binary);
    if (!message) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    const int polls = argc == 4 ? std::atoi(argv[3]) : 0;
    int idle[2];
    if (pipe(idle) != 0)
        return 1;

    const double start = now();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0)
        return 1;
    awaitReply(fd);
    command(fd, "HELO floor");
    command(fd, "MAIL FROM:<>");
    command(fd, "RCPT TO:<zamowienia@valdor.example>");
    command(fd, "DATA");
    pollfd polled[2] = {{idle[0], POLLIN, 0}, {fd, POLLIN, 0}};
    std::string line;
    while (std::getline(message, line)) {
        for (int i = 0; i < polls; ++i)
            poll(polled, 2, 0);
        if (!line.empty() && line[0] == '.')
            line.insert(0, ".");
        line += '\n'; // the line ends in CR LF: getline kept the CR
        send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    command(fd, ".");
    const double quit = now();
    command(fd, "QUIT");
    close(fd);
    const double end = now();
    std::printf("session %.6f\nquit %.6f\n", end - start, end - quit);
    return 0;
}
