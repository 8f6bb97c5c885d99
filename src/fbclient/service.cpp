/*
 * Drives the Firebird service manager: attaching, asking for the server version, and running
 * backup, restore and database mode changes. Each action builds a start buffer, starts it on the
 * attached handle and then calls FollowLines, which polls the service until its output ends. Lines
 * holding "ERROR:" are gathered and thrown as one Error only after every line has reached the
 * sink. Each action and ServerVersion throw when no handle is attached, so Attach must come first.
 */
#include "fbclient/api.h"

#include <string_view>
#include <vector>

namespace tb::fb {

using namespace detail;

namespace {

// Runs a started action to its end, line by line: the service reports an
// empty line once it is done. A failure comes back through the status of a
// query (Status then throws); the lines of a failed action are kept, since
// some failures are only said there.
void FollowLines(fbi::IService* service, const Service::LineSink& line) {
  const unsigned char items[] = {isc_info_svc_line};
  // A line longer than this buffer less its three header bytes is reported as cut short rather
  // than read in part.
  std::vector<unsigned char> buffer(16 * 1024);
  std::string failure;
  Status st;
  for (;;) {
    service->query(&st, 0, nullptr, sizeof items, items, static_cast<unsigned>(buffer.size()),
                   buffer.data());
    const unsigned char* p = buffer.data();
    if (*p != isc_info_svc_line) throw Error("the service manager answered without a line");
    // The length is two little-endian bytes after the item tag: bytes 0x10 0x01 give 0x0110, that
    // is 272.
    const unsigned length = p[1] | (p[2] << 8);
    if (length > buffer.size() - 3) throw Error("the service manager's line was cut short");
    // An empty line is the service's sign that the action has finished.
    if (length == 0) break;
    const std::string text(reinterpret_cast<const char*>(p + 3), length);
    // Several error lines are joined with newlines into one message.
    if (text.find("ERROR:") != std::string::npos) failure += (failure.empty() ? "" : "\n") + text;
    if (line) line(text);
  }
  // This runs only once the output is drained, so the sink sees a failed action's lines too.
  if (!failure.empty()) throw Error(failure);
}

}  // namespace

// An attached service is ended by detaching it.
void detail::EndObject::operator()(fbi::IService* service) const noexcept {
  EndOrRelease(service, &fbi::IService::detach<Status>);
}

Service::Service() noexcept = default;
// Takes over the handle that Attach gets from the provider.
Service::Service(fbi::IService* adopted) noexcept : handle_(adopted) {}
Service::Service(Service&&) noexcept = default;
Service& Service::operator=(Service&&) noexcept = default;
Service::~Service() = default;

Service Service::Attach(const std::string& name, const Credentials& credentials) {
  Xpb spb(fbi::IXpbBuilder::SPB_ATTACH);
  // The paths we give the service are UTF-8, as the database paths are; the
  // client then takes every action's file names of this session for UTF-8.
  spb.Tag(isc_spb_utf8_filename);
  // An empty user or password is left out of the buffer rather than sent empty.
  if (!credentials.user.empty()) spb.String(isc_spb_user_name, credentials.user);
  if (!credentials.password.empty()) spb.String(isc_spb_password, credentials.password);
  Status st;
  Ref<fbi::IProvider> provider(Master()->getDispatcher());
  return Service(provider->attachServiceManager(&st, name.c_str(), spb.Length(), spb.Buffer()));
}

void Service::Detach() noexcept {
  // Resetting ends the handle through EndObject, which detaches it.
  handle_.reset();
}

std::string Service::ServerVersion() {
  if (!handle_) throw Error("service manager not attached");
  const unsigned char items[] = {isc_info_svc_server_version};
  unsigned char buffer[1024] = {};
  Status st;
  handle_->query(&st, 0, nullptr, sizeof items, items, sizeof buffer, buffer);
  const unsigned char* p = buffer;
  const unsigned char* end = buffer + sizeof buffer;
  // The answer is a run of clusters, each a tag, a two-byte little-endian length and its data. The
  // walk stops at the end marker, at truncation, or at a cluster that would overrun the buffer,
  // and skips any other item by its length.
  while (p < end && *p != isc_info_end) {
    const unsigned char item = *p++;
    if (item == isc_info_truncated) break;
    if (end - p < 2) break;
    const unsigned length = p[0] | (p[1] << 8);
    p += 2;
    if (static_cast<unsigned>(end - p) < length) break;
    if (item == isc_info_svc_server_version)
      return std::string(reinterpret_cast<const char*>(p), length);
    p += length;
  }
  throw Error("the service manager delivered no server version");
}

void Service::Backup(const std::string& database, const std::string& file, const LineSink& line,
                     const std::string& skipData) {
  if (!handle_) throw Error("service manager not attached");
  Xpb spb(fbi::IXpbBuilder::SPB_START);
  spb.Tag(isc_action_svc_backup)
      .String(isc_spb_dbname, database)
      .String(isc_spb_bkp_file, file)
      .Tag(isc_spb_verbose);
  // The skip-data pattern is sent only when one is given.
  if (!skipData.empty()) spb.String(isc_spb_bkp_skip_data, skipData);
  Status st;
  handle_->start(&st, spb.Length(), spb.Buffer());
  FollowLines(handle_.get(), line);
}

void Service::Restore(const std::string& file, const std::string& database, bool replace,
                      const LineSink& line) {
  if (!handle_) throw Error("service manager not attached");
  Xpb spb(fbi::IXpbBuilder::SPB_START);
  spb.Tag(isc_action_svc_restore)
      .String(isc_spb_bkp_file, file)
      .String(isc_spb_dbname, database)
      .Int(isc_spb_options, replace ? isc_spb_res_replace : isc_spb_res_create)
      .Tag(isc_spb_verbose);
  Status st;
  handle_->start(&st, spb.Length(), spb.Buffer());
  FollowLines(handle_.get(), line);
}

void Service::ShutDownSingle(const std::string& database) {
  // Single-user shutdown; SetMode adds the zero-second attachment limit.
  SetMode(database, isc_spb_prp_shutdown_mode, isc_spb_prp_sm_single);
}

void Service::BringOnline(const std::string& database) {
  SetMode(database, isc_spb_prp_online_mode, isc_spb_prp_sm_normal);
}

// A shutdown that waits for no one: it fails when anyone is attached.
void Service::SetMode(const std::string& database, unsigned char which, unsigned char mode) {
  if (!handle_) throw Error("service manager not attached");
  Xpb spb(fbi::IXpbBuilder::SPB_START);
  spb.Tag(isc_action_svc_properties).String(isc_spb_dbname, database).Byte(which, mode);
  if (which == isc_spb_prp_shutdown_mode) spb.Int(isc_spb_prp_attachments_shutdown, 0);
  Status st;
  handle_->start(&st, spb.Length(), spb.Buffer());
  // No sink is given, but FollowLines still throws on "ERROR:" lines.
  FollowLines(handle_.get(), nullptr);
}

}  // namespace tb::fb
