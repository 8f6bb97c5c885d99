#include <utility>

#include "fbclient/api.h"

namespace tb::fb {

using namespace detail;

std::string ConnectionString(const std::string& host, const std::string& path) {
  return host.empty() ? path : host + ":" + path;
}

std::optional<std::string> DeniedEngineFolder(const Error& error) {
  // The text as formatStatus gives it, one line per status item:
  //   operating system directive access failed
  //   -Permission denied
  //   -/tmp/firebird/
  const std::string text = error.Message();
  if (text.find("operating system directive access failed") == std::string::npos ||
      text.find("Permission denied") == std::string::npos)
    return std::nullopt;
  std::string folder;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.front() == '-') line.erase(0, 1);
    if (!line.empty() && line.front() == '/') folder = line;
    start = end + 1;
  }
  return folder;
}

std::string ServiceManagerName(const std::string& host) {
  return ConnectionString(host, "service_mgr");
}

TransactionOptions TransactionOptions::ReadCommittedNoWait(bool readOnly) {
  TransactionOptions o;
  o.isolation = Isolation::ReadCommitted;
  o.recVersion = true;
  o.wait = false;
  o.readOnly = readOnly;
  return o;
}

TransactionOptions TransactionOptions::WriteConsistency() {
  TransactionOptions o;
  o.isolation = Isolation::Consistency;
  o.wait = true;
  o.readOnly = false;
  return o;
}

namespace {

// An XPB builder that is disposed on every path.
class Xpb {
 public:
  Xpb(unsigned kind) {
    Status st;
    builder_ = Util()->getXpbBuilder(st.get(), kind, nullptr, 0);
    st.Check();
  }
  ~Xpb() { builder_->dispose(); }
  Xpb(const Xpb&) = delete;
  Xpb& operator=(const Xpb&) = delete;

  Xpb& Tag(unsigned char tag) {
    Status st;
    builder_->insertTag(st.get(), tag);
    st.Check();
    return *this;
  }
  Xpb& Int(unsigned char tag, int value) {
    Status st;
    builder_->insertInt(st.get(), tag, value);
    st.Check();
    return *this;
  }
  Xpb& String(unsigned char tag, const std::string& value) {
    Status st;
    builder_->insertString(st.get(), tag, value.c_str());
    st.Check();
    return *this;
  }
  unsigned Length() {
    Status st;
    unsigned n = builder_->getBufferLength(st.get());
    st.Check();
    return n;
  }
  const unsigned char* Buffer() {
    Status st;
    const unsigned char* b = builder_->getBuffer(st.get());
    st.Check();
    return b;
  }

 private:
  fbi::IXpbBuilder* builder_ = nullptr;
};

void FillDpb(Xpb& dpb, const Credentials& credentials) {
  if (!credentials.user.empty()) dpb.String(isc_dpb_user_name, credentials.user);
  if (!credentials.password.empty()) dpb.String(isc_dpb_password, credentials.password);
  dpb.Int(isc_dpb_sql_dialect, 3);
}

}  // namespace

// ---------------------------------------------------------------- Attachment

Attachment Attachment::Open(const std::string& connection, const Credentials& credentials) {
  Xpb dpb(fbi::IXpbBuilder::DPB);
  FillDpb(dpb, credentials);
  Status st;
  fbi::IProvider* provider = Master()->getDispatcher();
  fbi::IAttachment* handle =
      provider->attachDatabase(st.get(), connection.c_str(), dpb.Length(), dpb.Buffer());
  provider->release();
  st.Check();
  return Attachment(handle);
}

Attachment Attachment::Create(const std::string& connection, const Credentials& credentials,
                              int pageSize) {
  Xpb dpb(fbi::IXpbBuilder::DPB);
  FillDpb(dpb, credentials);
  dpb.Int(isc_dpb_set_db_sql_dialect, 3);
  if (pageSize > 0) dpb.Int(isc_dpb_page_size, pageSize);
  Status st;
  fbi::IProvider* provider = Master()->getDispatcher();
  fbi::IAttachment* handle =
      provider->createDatabase(st.get(), connection.c_str(), dpb.Length(), dpb.Buffer());
  provider->release();
  st.Check();
  return Attachment(handle);
}

Attachment::Attachment(Attachment&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

Attachment& Attachment::operator=(Attachment&& other) noexcept {
  if (this != &other) {
    Reset();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Attachment::~Attachment() {
  Reset();
}

void Attachment::Reset() noexcept {
  if (!handle_) return;
  try {
    Detach();
  } catch (...) {
  }
}

void Attachment::Detach() {
  if (!handle_) return;
  Status st;
  handle_->detach(st.get());
  if (st.Failed()) {
    Error error = st.ToError();
    ReleaseHandle(handle_);
    throw error;
  }
  handle_ = nullptr;  // a successful detach releases the interface
}

void Attachment::DropDatabase() {
  if (!handle_) return;
  Status st;
  handle_->dropDatabase(st.get());
  if (st.Failed()) {
    Error error = st.ToError();
    // Still attached: detach so that the handle does not leak.
    Status st2;
    handle_->detach(st2.get());
    if (st2.Failed()) ReleaseHandle(handle_);
    handle_ = nullptr;
    throw error;
  }
  handle_ = nullptr;
}

bool Attachment::Ping() {
  if (!handle_) return false;
  const unsigned char items[] = {isc_info_base_level, isc_info_end};
  unsigned char buffer[32] = {};
  Status st;
  handle_->getInfo(st.get(), sizeof items, items, sizeof buffer, buffer);
  return !st.Failed() && buffer[0] == isc_info_base_level;
}

void Attachment::Execute(Transaction& tr, const std::string& sql, const Params& params) {
  Statement statement(*this, tr, sql);
  statement.Execute(tr, params);
}

// --------------------------------------------------------------- Transaction

Transaction::Transaction(Attachment& attachment, const TransactionOptions& options) {
  if (!attachment.IsOpen()) throw Error("no database is open");
  Xpb tpb(fbi::IXpbBuilder::TPB);
  switch (options.isolation) {
    case TransactionOptions::Isolation::Consistency:
      tpb.Tag(isc_tpb_consistency);
      break;
    case TransactionOptions::Isolation::Concurrency:
      tpb.Tag(isc_tpb_concurrency);
      break;
    case TransactionOptions::Isolation::ReadCommitted:
      tpb.Tag(isc_tpb_read_committed);
      tpb.Tag(options.recVersion ? isc_tpb_rec_version : isc_tpb_no_rec_version);
      break;
  }
  tpb.Tag(options.wait ? isc_tpb_wait : isc_tpb_nowait);
  tpb.Tag(options.readOnly ? isc_tpb_read : isc_tpb_write);
  Status st;
  handle_ = attachment.Handle()->startTransaction(st.get(), tpb.Length(), tpb.Buffer());
  st.Check();
}

Transaction::Transaction(Transaction&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    Reset();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Transaction::~Transaction() {
  Reset();
}

void Transaction::Reset() noexcept {
  if (!handle_) return;
  try {
    Rollback();
  } catch (...) {
  }
}

void Transaction::Commit() {
  if (!handle_) throw Error("no transaction is active");
  Status st;
  handle_->commit(st.get());
  st.Check();
  handle_ = nullptr;  // a successful commit releases the interface
}

void Transaction::Rollback() {
  if (!handle_) return;
  Status st;
  handle_->rollback(st.get());
  if (st.Failed()) {
    Error error = st.ToError();
    ReleaseHandle(handle_);
    throw error;
  }
  handle_ = nullptr;
}

}  // namespace tb::fb
