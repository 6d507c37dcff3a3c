/* A tiny X client for the tests of what a window shows after something spoiled its picture.
 *   x_cover expose WINDOW_ID            the server sends WINDOW an expose of its whole area
 *   x_cover focus WINDOW_ID             moves the input focus onto WINDOW, or away from it (to
 *                                       no window) when it has it; prints "focused" or
 *                                       "unfocused"
 *   x_cover cover X Y WIDTH HEIGHT MS [WAIT_MS]
 *       maps a magenta window over that part of the screen, keeps it there MS milliseconds
 *       once it is drawn, then removes it; prints "covered" and "removed", then "repainted N"
 *       once the centre of the area shows something else than magenta, N ms after the
 *       removal, or "not repainted" after WAIT_MS (default 10000)
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int usage(const char *self) {
    fprintf(stderr,
            "usage: %s expose WINDOW_ID | focus WINDOW_ID | cover X Y WIDTH HEIGHT MS [WAIT_MS]\n",
            self);
    return 2;
}

static int expose(Display *display, Window window) {
    /* Clearing an area with exposures on makes the server send its owner Expose events. */
    XClearArea(display, window, 0, 0, 0, 0, True);
    XSync(display, False);
    return 0;
}

static int focus(Display *display, Window window) {
    Window focused;
    int revert;
    XGetInputFocus(display, &focused, &revert);
    const int onto = focused != window;
    XSetInputFocus(display, onto ? window : None, RevertToNone, CurrentTime);
    XSync(display, False);
    printf("%s\n", onto ? "focused" : "unfocused");
    return 0;
}

static int64_t now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static int magenta_at(Display *display, int x, int y) {
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == NULL) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel == 0xFF00FF;
}

static int cover(Display *display, int x, int y, int width, int height, long ms, long wait_ms) {
    Window root = DefaultRootWindow(display);
    Window window =
        XCreateSimpleWindow(display, root, x, y, (unsigned)width, (unsigned)height, 0, 0, 0xFF00FF);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True; /* no window manager moves it or adds a frame */
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    XSelectInput(display, window, ExposureMask);
    XMapRaised(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == Expose) break;
    }
    XClearWindow(display, window);
    XSync(display, False);
    printf("covered\n");
    fflush(stdout);
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&wait, NULL);
    XDestroyWindow(display, window);
    XSync(display, False);
    const int64_t removed = now_ms();
    printf("removed\n");
    fflush(stdout);
    const struct timespec step = {0, 2000000L};
    while (magenta_at(display, x + width / 2, y + height / 2)) {
        if (now_ms() - removed >= wait_ms) {
            printf("not repainted\n");
            return 0;
        }
        nanosleep(&step, NULL);
    }
    printf("repainted %lld\n", (long long)(now_ms() - removed));
    return 0;
}

int main(int argc, char **argv) {
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    int status;
    if (argc == 3 && argv[1][0] == 'e') {
        status = expose(display, (Window)strtoul(argv[2], NULL, 0));
    } else if (argc == 3 && argv[1][0] == 'f') {
        status = focus(display, (Window)strtoul(argv[2], NULL, 0));
    } else if ((argc == 7 || argc == 8) && argv[1][0] == 'c') {
        status = cover(display, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]),
                       atol(argv[6]), argc == 8 ? atol(argv[7]) : 10000);
    } else {
        status = usage(argv[0]);
    }
    XCloseDisplay(display);
    return status;
}
