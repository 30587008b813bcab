/* xdnd_drop X Y FILE...: drops FILEs on the window at screen point (X, Y) as
 * a file manager does, through the XDND protocol (version 5): the files are
 * offered as text/uri-list, the target asks for them once dropped, and the
 * tool ends when the target reports the drop finished. Exits 0 on an
 * accepted, finished drop; 1 with a message otherwise. For end-to-end tests
 * under Xvfb; plain C with Xlib only. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

/* Plays the source side of a drag: main connects, interns the atoms and builds the URI list, then
   finds the target, takes the selection and sends the enter and position messages together. After
   that an event loop follows the target's lead: an accepting status triggers the drop, a selection
   request is answered with the list, and a finished message ends the run. The helpers read the
   display and the atoms as file-wide state, so main sets both before calling them. One server time
   stamp serves the selection, the position and the drop. */
static Display* display;
static Atom xdnd_aware, xdnd_selection, xdnd_enter, xdnd_position, xdnd_status, xdnd_drop,
    xdnd_finished, xdnd_action_copy, uri_list;

/* Returns 1 so that main can print the reason and exit in one statement. */
static int Fail(const char* message) {
  fprintf(stderr, "xdnd_drop: %s\n", message);
  return 1;
}

/* Asks for a single unit of the property, enough to show that it exists; its value is not looked
   at. A missing property still counts as Success, with type None, hence the second test on return. */
static int IsAware(Window window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, window, xdnd_aware, 0, 1, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success) {
    return 0;
  }
  if (data) XFree(data);
  return type != None && count > 0;
}

/* The XDND-aware window under the point, searched from the root down. */
static Window FindTarget(int x, int y) {
  Window root = DefaultRootWindow(display);
  Window current = root;
  while (1) {
    Window child = None;
    int cx, cy;
    /* The point stays in root coordinates on each pass, and `child` receives the mapped child of
       `current` that holds it, so the search sinks one level at a time. The outermost aware window
       below the root wins. */
    if (!XTranslateCoordinates(display, root, current, x, y, &cx, &cy, &child)) return None;
    if (current != root && IsAware(current)) return current;
    if (child == None) return None;
    current = child;
  }
}

static void SendMessage(Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  /* Format 32 means five longs to Xlib, even where a long has 64 bits. */
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  /* With an empty event mask the server delivers the event to the client that created the window. */
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

/* A server time stamp, from a property change on our own window. */
static Time ServerTime(Window window) {
  XEvent event;
  unsigned char byte = 0;
  /* Appending zero bytes leaves the property's content alone but still raises a PropertyNotify.
     The window must already have PropertyChangeMask selected, or the wait below would never end. */
  XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, &byte, 0);
  XWindowEvent(display, window, PropertyChangeMask, &event);
  return event.xproperty.time;
}

/* Waits up to `seconds` for the next event; 0 on time-out. */
static int NextEvent(XEvent* event, int seconds) {
  const time_t end = time(NULL) + seconds;
  /* Xlib may have read events into its own queue already, and select on the socket would not show
     those, so the queue is asked first. */
  while (!XPending(display)) {
    if (time(NULL) > end) return 0;
    int fd = ConnectionNumber(display);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    /* Short waits let the loop look at the clock again; the set and the time are rebuilt each pass
       because select may change both. */
    struct timeval wait = {0, 100000};
    select(fd + 1, &set, NULL, NULL, &wait);
  }
  XNextEvent(display, event);
  return 1;
}

static void AnswerRequest(const XSelectionRequestEvent* request, const char* uris) {
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request->requestor;
  reply.xselection.selection = request->selection;
  reply.xselection.target = request->target;
  reply.xselection.time = request->time;
  /* None tells the requestor that the conversion was refused. It stands for each target but
     text/uri-list, so the requestor gets an answer either way. */
  reply.xselection.property = None;
  if (request->target == uri_list) {
    /* Old requestors may name no property; the convention is then to use the target atom as its
       name. */
    Atom property = request->property != None ? request->property : request->target;
    /* The data must be in place before the notification goes out, since the requestor reads it on
       that event. */
    XChangeProperty(display, request->requestor, property, uri_list, 8, PropModeReplace,
                    (const unsigned char*)uris, (int)strlen(uris));
    reply.xselection.property = property;
  }
  XSendEvent(display, request->requestor, False, NoEventMask, &reply);
  XFlush(display);
}

/* "file:///a\r\nfile:///b\r\n", each path percent-encoded where needed. */
static char* UriList(int count, char** paths) {
  size_t size = 1;
  for (int i = 0; i < count; ++i) size += 7 + 3 * strlen(paths[i]) + 2;
  char* list = malloc(size);
  if (!list) return NULL;
  char* out = list;
  for (int i = 0; i < count; ++i) {
    out += sprintf(out, "file://");
    /* Read as unsigned, so that byte 0xC3 prints as "%C3" and not as a sign-extended number that
       would overrun the three bytes counted for it. */
    for (const unsigned char* c = (const unsigned char*)paths[i]; *c; ++c) {
      if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
          strchr("/-_.~", *c)) {
        *out++ = (char)*c;
      } else {
        out += sprintf(out, "%%%02X", *c);
      }
    }
    *out++ = '\r';
    *out++ = '\n';
  }
  *out = '\0';
  return list;
}

int main(int argc, char** argv) {
  if (argc < 4) return Fail("usage: xdnd_drop X Y FILE...");
  const int x = atoi(argv[1]);
  const int y = atoi(argv[2]);
  display = XOpenDisplay(NULL);
  if (!display) return Fail("no display");
  xdnd_aware = XInternAtom(display, "XdndAware", False);
  xdnd_selection = XInternAtom(display, "XdndSelection", False);
  xdnd_enter = XInternAtom(display, "XdndEnter", False);
  xdnd_position = XInternAtom(display, "XdndPosition", False);
  xdnd_status = XInternAtom(display, "XdndStatus", False);
  xdnd_drop = XInternAtom(display, "XdndDrop", False);
  xdnd_finished = XInternAtom(display, "XdndFinished", False);
  xdnd_action_copy = XInternAtom(display, "XdndActionCopy", False);
  uri_list = XInternAtom(display, "text/uri-list", False);

  char* uris = UriList(argc - 3, argv + 3);
  if (!uris) return Fail("out of memory");
  /* Never mapped: it only owns the selection, names the source in the messages and receives the
     replies. */
  const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1,
                                            0, 0, 0);
  XSelectInput(display, source, PropertyChangeMask);
  const Window target = FindTarget(x, y);
  if (target == None) return Fail("no XDND-aware window at that point");
  const Time now = ServerTime(source);
  XSetSelectionOwner(display, xdnd_selection, source, now);
  /* Setting the owner reports no result, so ownership is read back. */
  if (XGetSelectionOwner(display, xdnd_selection) != source) return Fail("no selection");

  /* The top byte carries the protocol version, and the clear low bit says that the types offered
     fit in the three slots that follow. */
  SendMessage(target, xdnd_enter, (long)source, 5L << 24, (long)uri_list, None, None);
  /* x goes in the upper 16 bits and y in the lower: (300, 200) gives 19661000. The mask keeps a
     negative y out of x's half. */
  SendMessage(target, xdnd_position, (long)source, 0, ((long)x << 16) | (y & 0xFFFF), (long)now,
              (long)xdnd_action_copy);
  /* -1 until a status arrives, then 0 or 1; the last line picks its message by it. */
  int accepted = -1;
  int dropped = 0;
  XEvent event;
  while (NextEvent(&event, 20)) {
    /* Served before the drop as well as after, since a target may want to see the data before it
       accepts. */
    if (event.type == SelectionRequest) {
      AnswerRequest(&event.xselectionrequest, uris);
      continue;
    }
    if (event.type != ClientMessage) continue;
    /* Once the drop is sent, later status messages are ignored, so it goes out only once. */
    if (event.xclient.message_type == xdnd_status && !dropped) {
      accepted = (event.xclient.data.l[1] & 1) != 0;
      if (!accepted) break;
      SendMessage(target, xdnd_drop, (long)source, 0, (long)now, 0, 0);
      dropped = 1;
    } else if (event.xclient.message_type == xdnd_finished) {
      free(uris);
      XCloseDisplay(display);
      return 0;
    }
  }
  free(uris);
  XCloseDisplay(display);
  return Fail(accepted == 0 ? "the target refused the drop" : "no answer from the target");
}
