/* Drops files on a window through XDND, as a file manager does:
 *   xdnd-drop WINDOW FILE...
 * WINDOW is an X window id (the client window, or any window inside the one
 * that announces XdndAware); the drop lands in its middle. The files go as
 * a text/uri-list. Exit status 0 once the target says it took the drop. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

/* The highest protocol version offered, and the time limit for the whole exchange rather than for
   each answer. */
enum { XDND_VERSION = 5, TIMEOUT_SECONDS = 15 };

static Display *display;
/* Filled in by main before any helper runs; the helpers rely on them. */
static Atom aware, proxy, enter, position, status, drop, finished, leave, selection, action_copy, uri_list;

/* The window at or above Start that announces XdndAware, and the version it
 * speaks; 0 when none does. */
static Window find_aware(Window start, long *version)
{
    /* Climbs from start towards the root and stops at the first window with the property. A parent
       equal to the root ends the search, so the root is not asked unless it was given as start. */
    for (Window w = start; w != 0;) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = NULL;
        if (XGetWindowProperty(display, w, aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data != NULL && count == 1) {
            *version = *(long *)data;
            XFree(data);
            return w;
        }
        /* A property with another item count still comes with a buffer to free. */
        if (data != NULL)
            XFree(data);
        Window root, parent, *children = NULL;
        unsigned int n;
        if (!XQueryTree(display, w, &root, &parent, &children, &n))
            return 0;
        /* XQueryTree allocates the list of children even though just the parent is wanted here. */
        if (children != NULL)
            XFree(children);
        w = parent == root ? 0 : parent;
    }
    return 0;
}

/* The window that takes the messages: the target, or its XdndProxy. */
static Window messages_to(Window target)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    /* Stays the target unless the proxy property holds exactly one window id. */
    Window to = target;
    if (XGetWindowProperty(display, target, proxy, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data != NULL && count == 1)
        to = *(Window *)data;
    if (data != NULL)
        XFree(data);
    return to;
}

/* Delivery and address differ on purpose: the event goes to the window in to, while its window
   field names target, so a proxy can tell whom the message is for. The first data item is the
   source window in each message, and the answers come back to it. */
static void send_message(Window to, Window target, Atom type, long l1, long l2, long l3, long l4, Window source)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)source;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    /* With an empty event mask the X server delivers to the client that created the window,
       whatever events it selected. */
    XSendEvent(display, to, False, NoEventMask, &e);
    XFlush(display);
}

/* The next event, or 0 once the deadline has passed. */
static int next_event(XEvent *e, time_t deadline)
{
    /* XPending is asked before select because events already read into Xlib's queue no longer make
       the socket readable, and select would sleep past them. Queued events are still handed out
       after the deadline. */
    while (!XPending(display)) {
        const time_t now = time(NULL);
        if (now >= deadline)
            return 0;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        /* Waiting at most a second at a time lets the deadline be checked again. The structure is
           set anew in each round since select may change it. */
        struct timeval wait = {1, 0};
        select(ConnectionNumber(display) + 1, &fds, NULL, NULL, &wait);
    }
    XNextEvent(display, e);
    return 1;
}

static void answer_request(const XSelectionRequestEvent *r, const char *uris)
{
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r->requestor;
    reply.xselection.selection = r->selection;
    reply.xselection.target = r->target;
    reply.xselection.time = r->time;
    /* None tells the requestor that the conversion was refused. It stays so for a target other
       than uri_list, and the reply is sent even then, so that the requestor is not left waiting. */
    reply.xselection.property = None;
    if (r->target == uri_list && r->property != None) {
        /* The data must be in the property before the notification goes out, because the requestor
           reads it on that event. */
        XChangeProperty(display, r->requestor, r->property, uri_list, 8, PropModeReplace,
                        (const unsigned char *)uris, (int)strlen(uris));
        reply.xselection.property = r->property;
    }
    XSendEvent(display, r->requestor, False, NoEventMask, &reply);
    XFlush(display);
}

/* "file://" and the path with every byte outside the unreserved set and "/"
 * as %XX, as file managers write it. */
static void append_uri(char *out, size_t size, const char *path)
{
    /* strchr would also match the terminating zero, but the loop has stopped by then. */
    static const char keep[] = "-._~/";
    size_t n = strlen(out);
    n += (size_t)snprintf(out + n, size - n, "file://");
    /* Unsigned bytes keep values from 0x80 up at two hex digits instead of a sign-extended number. */
    for (const unsigned char *p = (const unsigned char *)path; *p != '\0' && n + 4 < size; ++p) {
        if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
            strchr(keep, *p) != NULL)
            out[n++] = (char)*p;
        else
            n += (size_t)snprintf(out + n, size - n, "%%%02X", *p);
    }
    snprintf(out + n, size - n, "\r\n");
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: xdnd-drop WINDOW FILE...\n");
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "xdnd-drop: no display\n");
        return 1;
    }
    aware = XInternAtom(display, "XdndAware", False);
    proxy = XInternAtom(display, "XdndProxy", False);
    enter = XInternAtom(display, "XdndEnter", False);
    position = XInternAtom(display, "XdndPosition", False);
    status = XInternAtom(display, "XdndStatus", False);
    drop = XInternAtom(display, "XdndDrop", False);
    finished = XInternAtom(display, "XdndFinished", False);
    leave = XInternAtom(display, "XdndLeave", False);
    selection = XInternAtom(display, "XdndSelection", False);
    action_copy = XInternAtom(display, "XdndActionCopy", False);
    uri_list = XInternAtom(display, "text/uri-list", False);

    /* Static storage starts zeroed, which gives append_uri the empty string it needs. */
    static char uris[65536];
    for (int i = 2; i < argc; ++i)
        append_uri(uris, sizeof uris, argv[i]);

    /* Base 0 accepts both decimal ids and hexadecimal ones with 0x. */
    const Window start = (Window)strtoul(argv[1], NULL, 0);
    long version = 0;
    const Window target = find_aware(start, &version);
    if (target == 0) {
        fprintf(stderr, "xdnd-drop: no window at or above 0x%lx takes drops\n", (unsigned long)start);
        return 1;
    }
    const Window to = messages_to(target);
    /* Both sides have to speak the version sent in XdndEnter, so the lower of the two is used. */
    if (version > XDND_VERSION)
        version = XDND_VERSION;

    const Window root = DefaultRootWindow(display);
    /* Never mapped; it exists to own the selection and to receive the target's answers. */
    const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, source, PropertyChangeMask);
    /* Ownership is taken before the first message, since the target may ask for the data as soon
       as it hears of the drag. */
    XSetSelectionOwner(display, selection, source, CurrentTime);

    XWindowAttributes attributes;
    XGetWindowAttributes(display, start, &attributes);
    int x = 0, y = 0;
    Window child;
    /* The middle of the window given on the command line, not of the one found above it, in the
       root coordinates that XdndPosition carries. */
    XTranslateCoordinates(display, start, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

    /* The version sits in the top byte, so 5 gives 0x05000000. The clear lowest bit says that the
       types are all in the message itself: one here, and two left as None. */
    send_message(to, target, enter, version << 24, (long)uri_list, None, None, source);
    /* x goes into the upper 16 bits and y into the lower: 300, 200 becomes 0x012C00C8. */
    send_message(to, target, position, 0, ((long)x << 16) | (y & 0xFFFF), CurrentTime, (long)action_copy, source);

    const time_t deadline = time(NULL) + TIMEOUT_SECONDS;
    int dropped = 0;
    XEvent e;
    while (next_event(&e, deadline)) {
        /* Served at any time, before the drop as well as after it, because a target may look at
           the data before it answers. */
        if (e.type == SelectionRequest) {
            answer_request(&e.xselectionrequest, uris);
        } else if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
            /* Bit 0 of the status is the target's consent. On a refusal XdndLeave closes the
               exchange, and no drop is sent. */
            if ((e.xclient.data.l[1] & 1) == 0) {
                send_message(to, target, leave, 0, 0, 0, 0, source);
                fprintf(stderr, "xdnd-drop: the window refused the drop\n");
                return 1;
            }
            send_message(to, target, drop, 0, CurrentTime, 0, 0, source);
            /* A target may send further status messages; the flag keeps them from causing a second
               drop. */
            dropped = 1;
        } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
            XCloseDisplay(display);
            return 0;
        }
    }
    /* Names the answer that was still awaited when the time ran out. */
    fprintf(stderr, "xdnd-drop: no %s from the window\n", dropped ? "XdndFinished" : "XdndStatus");
    return 1;
}
