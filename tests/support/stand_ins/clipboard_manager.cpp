// A stand-in for the desktop's clipboard manager (the freedesktop.org
// clipboard manager protocol): it owns the selection CLIPBOARD_MANAGER, and
// when an application that ends asks it to SAVE_TARGETS, it reads the
// clipboard's UTF8_STRING from that application, takes the clipboard over and
// hands the text out itself from then on.
//
//   norvale_test_clipboard_manager
//
// Writes "ready" once it owns CLIPBOARD_MANAGER, and "saved <bytes>" (the
// text's length) each time it took the clipboard over; runs until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

struct Atoms {
  Atom manager, save_targets, clipboard, targets, utf8, saved;
};

void answer(Display* display, const XSelectionRequestEvent& request, Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = property;
  reply.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

// Where a requestor wants the answer: its property, or the target's name for
// old clients that name none.
Atom answer_property(const XSelectionRequestEvent& request) {
  return request.property != None ? request.property : request.target;
}

void answer_targets(Display* display, const XSelectionRequestEvent& request, const Atom* list, int count) {
  XChangeProperty(display, request.requestor, answer_property(request), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(list), count);
  answer(display, request, answer_property(request));
}

// Asks the clipboard's owner for its text and waits for the answer.
bool fetch_clipboard_text(Display* display, Window self, const Atoms& atoms, Time time, std::string& text) {
  XConvertSelection(display, atoms.clipboard, atoms.utf8, atoms.saved, self, time);
  XEvent event;
  do {
    XNextEvent(display, &event);
  } while (event.type != SelectionNotify || event.xselection.requestor != self);
  if (event.xselection.property == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, self, atoms.saved, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                         &count, &left, &data) != Success) {
    return false;
  }
  const bool whole = type == atoms.utf8 && format == 8;
  if (whole) text.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return whole;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "norvale_test_clipboard_manager: no display\n");
    return 2;
  }
  const Atoms atoms{
      XInternAtom(display, "CLIPBOARD_MANAGER", False), XInternAtom(display, "SAVE_TARGETS", False),
      XInternAtom(display, "CLIPBOARD", False),         XInternAtom(display, "TARGETS", False),
      XInternAtom(display, "UTF8_STRING", False),       XInternAtom(display, "NORVALE_SAVED", False)};
  const Window self = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, atoms.manager, self, CurrentTime);
  if (XGetSelectionOwner(display, atoms.manager) != self) {
    std::fprintf(stderr, "norvale_test_clipboard_manager: another manager runs\n");
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  std::string text;
  bool holding = false;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear && event.xselectionclear.selection == atoms.clipboard) {
      holding = false;
      continue;
    }
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    if (request.selection == atoms.manager) {
      if (request.target == atoms.targets) {
        const Atom list[] = {atoms.targets, atoms.save_targets};
        answer_targets(display, request, list, 2);
      } else if (request.target == atoms.save_targets) {
        // The application waits for this answer before it goes.
        const bool saved = fetch_clipboard_text(display, self, atoms, request.time, text);
        if (saved) {
          XSetSelectionOwner(display, atoms.clipboard, self, CurrentTime);
          holding = XGetSelectionOwner(display, atoms.clipboard) == self;
          std::printf("saved %zu\n", text.size());
          std::fflush(stdout);
        }
        answer(display, request, saved ? answer_property(request) : None);
      } else {
        answer(display, request, None);
      }
    } else if (request.selection == atoms.clipboard && holding) {
      if (request.target == atoms.targets) {
        const Atom list[] = {atoms.targets, atoms.utf8};
        answer_targets(display, request, list, 2);
      } else if (request.target == atoms.utf8) {
        XChangeProperty(display, request.requestor, answer_property(request), atoms.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        answer(display, request, answer_property(request));
      } else {
        answer(display, request, None);
      }
    } else {
      answer(display, request, None);
    }
  }
}
