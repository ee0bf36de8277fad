// The outside measure of a send: a client of the X server apart from the program, which sees the
// send window only as the user does, through what the server has drawn. Given the window and the
// rectangle of its outcome line, it prints "ready" once it watches, and then, as soon as the
// server has drawn anything new there, the monotonic clock in nanoseconds ("seen"): the moment
// the user can read the outcome. The runner subtracts the moment of the click's X event.
//
//   bench_watch_outcome WINDOW X Y WIDTH HEIGHT     (the rectangle in the window's coordinates)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>

namespace {

// A send that shows nothing for this long has failed; the runner reports it.
constexpr int kGiveUpMilliseconds = 60000;

bool sameImage(const XImage *a, const XImage *b)
{
    return a->bytes_per_line == b->bytes_per_line && a->height == b->height
           && std::memcmp(a->data, b->data, size_t(a->bytes_per_line) * size_t(a->height)) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_watch_outcome WINDOW X Y WIDTH HEIGHT\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    int damageEvent = 0, damageError = 0;
    if (!display || !XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "no X display with the DAMAGE extension\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const unsigned width = std::strtoul(argv[4], nullptr, 0), height = std::strtoul(argv[5], nullptr, 0);

    // Damage first, then the picture to compare with: nothing drawn in between goes unseen.
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    XImage *before = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
    if (!before) {
        std::fprintf(stderr, "cannot read the window's picture\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        if (!XPending(display)) {
            if (poll(&connection, 1, kGiveUpMilliseconds) <= 0) {
                std::fprintf(stderr, "nothing was drawn in the outcome line\n");
                return 1;
            }
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != damageEvent + XDamageNotify)
            continue;
        XDamageSubtract(display, damage, None, None);
        XImage *now = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
        const bool changed = now && !sameImage(before, now);
        if (now)
            XDestroyImage(now);
        if (changed) {
            timespec seen{};
            clock_gettime(CLOCK_MONOTONIC, &seen);
            std::printf("seen %lld\n", (long long)seen.tv_sec * 1000000000LL + seen.tv_nsec);
            return 0;
        }
    }
}
