// A client of the X server with windows of its own, as another program of
// the desktop would have: for tests of what the updater sees of other windows.
#pragma once

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace tb::test {

class XClient {
 public:
  XClient() {
    // Retried as the updater does: the server may reset a connection made
    // right after another one closed.
    for (int attempt = 0; attempt < 5; ++attempt) {
      c_ = xcb_connect(nullptr, nullptr);
      if (!xcb_connection_has_error(c_)) break;
      xcb_disconnect(c_);
      c_ = nullptr;
    }
    if (!c_) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    netWmName_ = Atom("_NET_WM_NAME");
    utf8_ = Atom("UTF8_STRING");
    protocols_ = Atom("WM_PROTOCOLS");
    deleteWindow_ = Atom("WM_DELETE_WINDOW");
    pid_ = Atom("_NET_WM_PID");
  }
  ~XClient() {
    if (c_) xcb_disconnect(c_);
  }
  bool Ok() const { return screen_ != nullptr; }

  struct Props {
    std::string title;
    std::string className;
    xcb_window_t owner = 0;
    bool legacyName = false;   // WM_NAME only, no _NET_WM_NAME
    bool thisProcess = false;  // _NET_WM_PID of this process
  };

  xcb_window_t Create(const Props& s) {
    xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    if (s.legacyName) {
      Set(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, s.title);
    } else {
      Set(w, netWmName_, utf8_, s.title);
      Set(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "legacy name");
    }
    Set(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
        "instance" + std::string(1, '\0') + s.className + '\0');
    if (s.owner) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                          32, 1, &s.owner);
    }
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, protocols_, XCB_ATOM_ATOM, 32, 1,
                        &deleteWindow_);
    if (s.thisProcess) {
      std::uint32_t pid = static_cast<std::uint32_t>(getpid());
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, pid_, XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    xcb_map_window(c_, w);
    Sync();
    return w;
  }

  void Destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    Sync();
  }

  // Answers the first WM_DELETE_WINDOW by destroying that window (in a thread).
  std::thread CloseOnRequest() {
    return std::thread([this] {
      while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
        bool done = false;
        if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
          auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
          if (m->type == protocols_ && m->data.data32[0] == deleteWindow_) {
            xcb_destroy_window(c_, m->window);
            xcb_flush(c_);
            done = true;
          }
        }
        std::free(e);
        if (done) return;
      }
    });
  }

  // Shown on the screen (mapped, and its parents too).
  bool Viewable(xcb_window_t w) {
    auto* r = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return viewable;
  }

  // Whether the window asks to be treated as a dialog (a message box does).
  bool IsDialog(xcb_window_t w) {
    const xcb_atom_t type = Atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialog = Atom("_NET_WM_WINDOW_TYPE_DIALOG");
    auto* r =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, type, XCB_ATOM_ATOM, 0, 16), nullptr);
    bool found = false;
    if (r && r->format == 32) {
      auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(r));
      const int n = xcb_get_property_value_length(r) / 4;
      for (int i = 0; i < n; ++i) found = found || atoms[i] == dialog;
    }
    std::free(r);
    return found;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    auto r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }
  void Set(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, const std::string& v) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, prop, type, 8,
                        static_cast<std::uint32_t>(v.size()), v.data());
  }
  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_atom_t netWmName_{}, utf8_{}, protocols_{}, deleteWindow_{}, pid_{};
};

}  // namespace tb::test
