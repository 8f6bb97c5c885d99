#include <utility>

#include "fbclient/api.h"

namespace tb::fb {

using namespace detail;

Service Service::Attach(const std::string& name, const Credentials& credentials) {
  Status st;
  fbi::IXpbBuilder* spb = Util()->getXpbBuilder(st.get(), fbi::IXpbBuilder::SPB_ATTACH, nullptr, 0);
  st.Check();
  if (!credentials.user.empty())
    spb->insertString(st.get(), isc_spb_user_name, credentials.user.c_str());
  if (!credentials.password.empty())
    spb->insertString(st.get(), isc_spb_password, credentials.password.c_str());
  if (st.Failed()) {
    spb->dispose();
    st.Check();
  }
  const unsigned length = spb->getBufferLength(st.get());
  const unsigned char* buffer = spb->getBuffer(st.get());
  fbi::IProvider* provider = Master()->getDispatcher();
  fbi::IService* handle = nullptr;
  if (!st.Failed()) handle = provider->attachServiceManager(st.get(), name.c_str(), length, buffer);
  provider->release();
  spb->dispose();
  st.Check();
  return Service(handle);
}

Service::Service(Service&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Service& Service::operator=(Service&& other) noexcept {
  if (this != &other) {
    Detach();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Service::~Service() {
  Detach();
}

void Service::Detach() noexcept {
  if (!handle_) return;
  Status st;
  handle_->detach(st.get());
  if (st.Failed())
    ReleaseHandle(handle_);
  else
    handle_ = nullptr;
}

std::string Service::ServerVersion() {
  if (!handle_) throw Error("service manager not attached");
  const unsigned char items[] = {isc_info_svc_server_version};
  unsigned char buffer[1024] = {};
  Status st;
  handle_->query(st.get(), 0, nullptr, sizeof items, items, sizeof buffer, buffer);
  st.Check();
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
