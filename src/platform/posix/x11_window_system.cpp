/*
 * Talks to an X server through xcb. The constructor sets up one connection and its atoms.
 * TopLevelWindows lists client windows topmost first with owner, title and class. CloseWindow asks
 * a window to close and waits on the same connection for its end. Without a connection every
 * method does nothing or returns empty. IsOwnWindow answers from windows registered by hand and
 * from those whose _NET_WM_PID matched this process in the latest TopLevelWindows call, so the
 * second source counts only after that call.
 */
#include "platform/posix/x11_window_system.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tb::platform {
namespace {

// xcb hands back replies and events allocated with malloc, for the caller to free; Reply owns one
// in that way.
template <typename T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
  // only_if_exists is 0, so the server creates the atom when needed; a failed request gives
  // XCB_ATOM_NONE.
  auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookie, nullptr));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string PropertyText(xcb_get_property_reply_t* r) {
  // Only 8-bit properties are taken as text; for them the value length is a byte count.
  if (!r || r->type == XCB_ATOM_NONE || r->format != 8) return {};
  int n = xcb_get_property_value_length(r);
  return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                     static_cast<std::size_t>(n));
}

// WM_NAME of type STRING is Latin-1.
std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Latin-1 bytes 0x80..0xFF are U+0080..U+00FF, two UTF-8 bytes each: 0xE9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

struct X11WindowSystem::Impl {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t clientListStacking = 0, netWmName = 0, utf8String = 0, wmProtocols = 0,
             wmDeleteWindow = 0, netWmPid = 0;
  std::set<std::uint32_t> pidOwn;  // windows of this process seen in the last walk
};

X11WindowSystem::X11WindowSystem(const char* display) : d_(std::make_unique<Impl>()) {
  const char* name = display ? display : std::getenv("DISPLAY");
  if (!name || !*name) return;
  int screenNumber = 0;
  // An X server can reset a new connection while it still takes down one that
  // has just closed; the next attempt gets through.
  xcb_connection_t* c = nullptr;
  for (int attempt = 0; attempt < 5; ++attempt) {
    c = xcb_connect(name, &screenNumber);
    if (!xcb_connection_has_error(c)) break;
    xcb_disconnect(c);
    c = nullptr;
  }
  if (!c) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // xcb_connect set screenNumber from the display name, for example 1 for ":0.1". A number past
  // the last screen leaves no roots, and the connection is dropped.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return;
  }
  d_->c = c;
  d_->root = it.data->root;
  d_->clientListStacking = Intern(c, "_NET_CLIENT_LIST_STACKING");
  d_->netWmName = Intern(c, "_NET_WM_NAME");
  d_->utf8String = Intern(c, "UTF8_STRING");
  d_->wmProtocols = Intern(c, "WM_PROTOCOLS");
  d_->wmDeleteWindow = Intern(c, "WM_DELETE_WINDOW");
  d_->netWmPid = Intern(c, "_NET_WM_PID");
}

X11WindowSystem::~X11WindowSystem() {
  if (d_->c) xcb_disconnect(d_->c);
}

bool X11WindowSystem::Connected() const {
  return d_->c != nullptr;
}

std::vector<TopWindow> X11WindowSystem::TopLevelWindows() {
  std::vector<TopWindow> result;
  xcb_connection_t* c = d_->c;
  if (!c) return result;

  // Both lists come bottom-to-top; the caller wants the topmost first.
  std::vector<xcb_window_t> ids;
  // The length is in 32-bit units. Both requests are sent before either reply is awaited.
  auto stackCookie =
      xcb_get_property(c, 0, d_->root, d_->clientListStacking, XCB_ATOM_WINDOW, 0, 65536);
  auto treeCookie = xcb_query_tree(c, d_->root);
  Reply<xcb_get_property_reply_t> stack(xcb_get_property_reply(c, stackCookie, nullptr));
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, treeCookie, nullptr));
  if (stack && stack->type == XCB_ATOM_WINDOW && stack->format == 32 &&
      xcb_get_property_value_length(stack.get()) > 0) {
    auto* w = static_cast<xcb_window_t*>(xcb_get_property_value(stack.get()));
    // The reply length is in bytes, four per window id: 12 bytes give 3 windows.
    ids.assign(w, w + xcb_get_property_value_length(stack.get()) / 4);
  } else if (tree) {
    xcb_window_t* w = xcb_query_tree_children(tree.get());
    ids.assign(w, w + xcb_query_tree_children_length(tree.get()));
  }
  std::reverse(ids.begin(), ids.end());

  // Ask for every property of every window first, then collect: one round trip.
  struct Cookies {
    xcb_get_property_cookie_t transient, netName, name, cls, pid;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(ids.size());
  // Transient-for asks for one 32-bit unit, one window id; names and class ask for up to 1024
  // units, that is 4096 bytes.
  for (xcb_window_t w : ids) {
    cookies.push_back({
        xcb_get_property(c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        xcb_get_property(c, 0, w, d_->netWmName, d_->utf8String, 0, 1024),
        xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024),
        xcb_get_property(c, 0, w, d_->netWmPid, XCB_ATOM_CARDINAL, 0, 1),
    });
  }
  // Rebuilt on each walk, so a window of this process that has gone no longer counts as its own.
  d_->pidOwn.clear();
  const std::uint32_t self = static_cast<std::uint32_t>(getpid());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Reply<xcb_get_property_reply_t> transient(
        xcb_get_property_reply(c, cookies[i].transient, nullptr));
    Reply<xcb_get_property_reply_t> netName(xcb_get_property_reply(c, cookies[i].netName, nullptr));
    Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(c, cookies[i].name, nullptr));
    Reply<xcb_get_property_reply_t> cls(xcb_get_property_reply(c, cookies[i].cls, nullptr));
    Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, cookies[i].pid, nullptr));
    // A window destroyed meanwhile has no replies at all: it is not there.
    if (!transient || !name || !cls) continue;

    TopWindow w;
    w.id = ids[i];
    if (transient->type == XCB_ATOM_WINDOW && transient->format == 32 &&
        xcb_get_property_value_length(transient.get()) >= 4) {
      // The first 32-bit unit is the owning window's id; without one, owner is left untouched.
      w.owner = *static_cast<std::uint32_t*>(xcb_get_property_value(transient.get()));
    }
    // _NET_WM_NAME counts only when its type is UTF8_STRING; an empty one falls back to WM_NAME.
    if (netName && netName->type == d_->utf8String) {
      w.title = PropertyText(netName.get());
    }
    if (w.title.empty()) {
      std::string raw = PropertyText(name.get());
      // WM_NAME was requested with any type: UTF8_STRING is kept as it is, and every other type is
      // read as Latin-1.
      w.title = name->type == d_->utf8String ? raw : Latin1ToUtf8(raw);
    }
    // WM_CLASS is "instance\0class\0".
    std::string classes = PropertyText(cls.get());
    // "app\0App\0" gives "App"; a value with no NUL leaves className empty.
    std::size_t nul = classes.find('\0');
    if (nul != std::string::npos) {
      std::string rest = classes.substr(nul + 1);
      w.className = rest.substr(0, rest.find('\0'));
    }
    if (pid && pid->type == XCB_ATOM_CARDINAL && pid->format == 32 &&
        xcb_get_property_value_length(pid.get()) >= 4 &&
        *static_cast<std::uint32_t*>(xcb_get_property_value(pid.get())) == self) {
      d_->pidOwn.insert(w.id);
    }
    result.push_back(std::move(w));
  }
  return result;
}

void X11WindowSystem::CloseWindow(std::uint32_t id) {
  xcb_connection_t* c = d_->c;
  if (!c) return;
  // Hear of the window's end on this connection before asking for it.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // Selecting StructureNotify before the request goes out means that a DestroyNotify or
  // UnmapNotify caused by it cannot be missed.
  xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);

  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = id;
  ev.type = d_->wmProtocols;
  ev.data.data32[0] = d_->wmDeleteWindow;
  ev.data.data32[1] = XCB_CURRENT_TIME;
  // Propagate 0 with an empty mask delivers the event to the client that created the window.
  xcb_send_event(c, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));

  // The window may be gone already: ask whether it still exists.
  auto attrCookie = xcb_get_window_attributes(c, id);
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_window_attributes_reply_t> attr(
      xcb_get_window_attributes_reply(c, attrCookie, &error));
  if (error) std::free(error);
  if (!attr) return;
  // A shown window counts as gone once hidden; a hidden one once destroyed.
  const bool shown = attr->map_state != XCB_MAP_STATE_UNMAPPED;

  // WM_CLOSE is a synchronous send on Windows; here the answer is the window
  // going away, and a program that ignores the request must not hang us.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(closeWaitMs);
  for (;;) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      // The high bit marks an event delivered by SendEvent; masking it off treats such events like
      // real ones.
      std::uint8_t type = e->response_type & 0x7F;
      bool gone = false;
      if (type == XCB_DESTROY_NOTIFY) {
        gone = reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == id;
      } else if (type == XCB_UNMAP_NOTIFY) {
        gone = shown && reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window == id;
      }
      std::free(e);
      if (gone) return;
    }
    // With a broken connection no event can arrive, so the wait ends.
    if (xcb_connection_has_error(c)) return;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Each pass waits only for the time still left, so the whole wait stays within closeWaitMs;
    // when poll returns early, the event loop simply runs again.
    if (left.count() <= 0) return;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

bool X11WindowSystem::IsOwnWindow(std::uint32_t id) {
  return registeredOwn_.count(id) != 0 || d_->pidOwn.count(id) != 0;
}

}  // namespace tb::platform
