#include "fbclient/api.h"

namespace tb::fb {

using namespace detail;

void detail::EndObject::operator()(fbi::IService* service) const noexcept {
  EndOrRelease(service, &fbi::IService::detach<Status>);
}

Service::Service() noexcept = default;
Service::Service(fbi::IService* adopted) noexcept : handle_(adopted) {}
Service::Service(Service&&) noexcept = default;
Service& Service::operator=(Service&&) noexcept = default;
Service::~Service() = default;

Service Service::Attach(const std::string& name, const Credentials& credentials) {
  Xpb spb(fbi::IXpbBuilder::SPB_ATTACH);
  if (!credentials.user.empty()) spb.String(isc_spb_user_name, credentials.user);
  if (!credentials.password.empty()) spb.String(isc_spb_password, credentials.password);
  Status st;
  Ref<fbi::IProvider> provider(Master()->getDispatcher());
  return Service(provider->attachServiceManager(&st, name.c_str(), spb.Length(), spb.Buffer()));
}

void Service::Detach() noexcept {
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

}  // namespace tb::fb
