#pragma once
// Closing a client's window as a window manager does. Include it after every other header: the
// X11 macros (Status, None) would rename what they declare.
#include <string>

#include <X11/Xlib.h>

// Asks the window to close (WM_DELETE_WINDOW); false when the request could not be sent.
inline bool askToClose(const std::string& windowId) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Window window = std::stoul(windowId);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}
