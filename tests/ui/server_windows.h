/*
 * Reads an X server's windows through XCB the way a window manager would. It finds the viewable
 * top-level window a process has put up by its _NET_WM_PID, reports its place, size and title, and
 * sends it the close request a window manager sends. ServerWindows borrows a connection it never
 * closes, so the connection's owner must outlive it. Each request waits for its reply before the
 * next is made, and every reply is freed through std::free.
 */
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/wait_until.h"

// The atom is interned with only_if_exists off, so a name the server does not know yet is created;
// XCB_ATOM_NONE comes back only when no reply arrives.
inline xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

struct WindowPlace {
  xcb_window_t window;
  int x, y, width, height;
};

// The windows on the test's X server, as a window manager sees them.
class ServerWindows {
 public:
  explicit ServerWindows(xcb_connection_t* connection) : connection_(connection) {}

  /// The viewable top-level window of the process, if it has one.
  std::optional<WindowPlace> WindowOf(pid_t pid) {
    // Only the root's direct children are examined: with no window manager to reparent them, these
    // are the top-level windows.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const xcb_atom_t pidAtom = Atom(connection_, "_NET_WM_PID");
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr), &std::free);
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      const xcb_window_t window = children[i];
      std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
          xcb_get_property_reply(
              connection_,
              xcb_get_property(connection_, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
          &std::free);
      // One 32-bit CARDINAL is requested, so a well-formed pid property is exactly 4 bytes;
      // windows without it are skipped.
      if (!property || xcb_get_property_value_length(property.get()) != 4) continue;
      if (*static_cast<uint32_t*>(xcb_get_property_value(property.get())) !=
          static_cast<uint32_t>(pid)) {
        continue;
      }
      std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
          xcb_get_window_attributes_reply(connection_,
                                          xcb_get_window_attributes(connection_, window), nullptr),
          &std::free);
      // Windows that are not viewable, such as one already closed, are not counted.
      if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
          xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr),
          &std::free);
      // Windows narrower than 10 pixels are passed over, so a tiny window of the same process is
      // not returned.
      if (!geometry || geometry->width < 10) continue;
      // The first window that passes every check is returned; its x and y are relative to the
      // root.
      return WindowPlace{window, geometry->x, geometry->y, geometry->width, geometry->height};
    }
    return std::nullopt;
  }

  std::optional<WindowPlace> WaitForWindowOf(pid_t pid) {
    std::optional<WindowPlace> place;
    // This polls every 20 ms for up to 15 s and keeps the last answer, so the result is empty if
    // no window appeared in time.
    WaitUntil([&] { return (place = WindowOf(pid)).has_value(); }, std::chrono::seconds(15),
              std::chrono::milliseconds(20));
    return place;
  }

  /// The window's title as a window manager reads it: _NET_WM_NAME, else WM_NAME.
  std::string TitleOf(xcb_window_t window) {
    std::string title;
    // Both properties are read and joined, up to 256 four-byte units each, so an empty result
    // means neither property holds any text.
    for (const xcb_atom_t name :
         {Atom(connection_, "_NET_WM_NAME"), static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME)}) {
      std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
          xcb_get_property_reply(
              connection_,
              xcb_get_property(connection_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
              nullptr),
          &std::free);
      if (property) {
        title += std::string(static_cast<const char*>(xcb_get_property_value(property.get())),
                             xcb_get_property_value_length(property.get()));
      }
    }
    return title;
  }

  /// What a window manager sends when the user closes the window.
  void SendDeleteWindow(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    // This follows ICCCM's format: 32-bit data whose first word is the WM_DELETE_WINDOW atom and
    // whose second is the time stamp.
    message.format = 32;
    message.window = window;
    message.type = Atom(connection_, "WM_PROTOCOLS");
    message.data.data32[0] = Atom(connection_, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With no event mask and no propagation, the X server delivers the event to the client that
    // created the window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    // The request is flushed at once, because callers then wait for the program to react.
    xcb_flush(connection_);
  }

 private:
  // The connection is borrowed, not owned.
  xcb_connection_t* connection_;
};
