// Asks a window to close the way a window manager does: a WM_DELETE_WINDOW
// message to the window given (decimal or 0x hex) on the display in DISPLAY.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/platform/xcb_atom.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: send_wm_delete WINDOW\n");
    return 2;
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    std::fprintf(stderr, "send_wm_delete: cannot open the display\n");
    return 1;
  }
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  message.type = InternAtom(connection, "WM_PROTOCOLS");
  message.data.data32[0] = InternAtom(connection, "WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_generic_error_t* error = xcb_request_check(
      connection, xcb_send_event_checked(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                                         reinterpret_cast<const char*>(&message)));
  xcb_disconnect(connection);
  if (error != nullptr) {
    std::fprintf(stderr, "send_wm_delete: the X server refused the message (error %d)\n",
                 error->error_code);
    std::free(error);
    return 1;
  }
  return 0;
}
