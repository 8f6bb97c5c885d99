#include <cmath>
#include <cstring>
#include <utility>

#include "fbclient/api.h"

namespace tb::fb {

using namespace detail;

namespace {

// Longest text that fits a VARCHAR parameter.
constexpr std::size_t kMaxText = 32765;

// A metadata builder that is released on every path.
struct Builder {
  fbi::IMetadataBuilder* b = nullptr;
  ~Builder() { ReleaseHandle(b); }
};

// The input message for the given values, described by our own metadata:
// the server converts each value to the type of its parameter.
struct InputMessage {
  fbi::IMessageMetadata* meta = nullptr;
  std::vector<unsigned char> buffer;
  ~InputMessage() { ReleaseHandle(meta); }
};

void BuildInput(const Params& params, InputMessage& out) {
  Status st;
  Builder builder;
  builder.b = Master()->getMetadataBuilder(st.get(), static_cast<unsigned>(params.size()));
  st.Check();
  for (unsigned i = 0; i < params.size(); ++i) {
    const Value& v = params[i];
    if (std::holds_alternative<std::int64_t>(v)) {
      builder.b->setType(st.get(), i, SQL_INT64 + 1);
      builder.b->setLength(st.get(), i, sizeof(std::int64_t));
      builder.b->setScale(st.get(), i, 0);
    } else if (std::holds_alternative<double>(v)) {
      builder.b->setType(st.get(), i, SQL_DOUBLE + 1);
      builder.b->setLength(st.get(), i, sizeof(double));
    } else {
      std::size_t n = 1;
      if (const auto* s = std::get_if<std::string>(&v)) {
        if (s->size() > kMaxText) throw Error("parameter text too long");
        n = std::max<std::size_t>(1, s->size());
      }
      builder.b->setType(st.get(), i, SQL_VARYING + 1);
      builder.b->setLength(st.get(), i, static_cast<unsigned>(n));
      builder.b->setCharSet(st.get(), i, 0);  // NONE: the bytes as they stand
    }
    st.Check();
  }
  out.meta = builder.b->getMetadata(st.get());
  st.Check();
  const unsigned length = out.meta->getMessageLength(st.get());
  st.Check();
  out.buffer.assign(length, 0);
  for (unsigned i = 0; i < params.size(); ++i) {
    const unsigned offset = out.meta->getOffset(st.get(), i);
    const unsigned nullOffset = out.meta->getNullOffset(st.get(), i);
    st.Check();
    auto* null = reinterpret_cast<short*>(&out.buffer[nullOffset]);
    unsigned char* data = &out.buffer[offset];
    const Value& v = params[i];
    *null = 0;
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
      std::memcpy(data, n, sizeof *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      std::memcpy(data, d, sizeof *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      const auto len = static_cast<unsigned short>(s->size());
      std::memcpy(data, &len, sizeof len);
      std::memcpy(data + sizeof len, s->data(), s->size());
    } else {
      *null = -1;
    }
  }
}

// The statement's output coerced to the kinds of Value: integers without
// scale to BIGINT, scaled and floating numbers to DOUBLE, dates and times to
// text; texts and blobs stay.
fbi::IMessageMetadata* CoerceOutput(fbi::IMessageMetadata* original) {
  Status st;
  const unsigned count = original->getCount(st.get());
  st.Check();
  Builder builder;
  builder.b = original->getBuilder(st.get());
  st.Check();
  for (unsigned i = 0; i < count; ++i) {
    const unsigned type = original->getType(st.get(), i) & ~1u;
    const int scale = original->getScale(st.get(), i);
    st.Check();
    switch (type) {
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64:
        if (scale == 0) {
          builder.b->setType(st.get(), i, SQL_INT64 + 1);
          builder.b->setLength(st.get(), i, sizeof(std::int64_t));
        } else {
          builder.b->setType(st.get(), i, SQL_DOUBLE + 1);
          builder.b->setLength(st.get(), i, sizeof(double));
          builder.b->setScale(st.get(), i, 0);
        }
        break;
      case SQL_FLOAT:
      case SQL_D_FLOAT:
        builder.b->setType(st.get(), i, SQL_DOUBLE + 1);
        builder.b->setLength(st.get(), i, sizeof(double));
        break;
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIME:
      case SQL_TIMESTAMP:
        builder.b->setType(st.get(), i, SQL_VARYING + 1);
        builder.b->setLength(st.get(), i, 64);
        builder.b->setCharSet(st.get(), i, 0);
        break;
      default:
        break;
    }
    st.Check();
  }
  fbi::IMessageMetadata* meta = builder.b->getMetadata(st.get());
  st.Check();
  return meta;
}

std::string ReadBlob(fbi::IAttachment* attachment, fbi::ITransaction* transaction, ISC_QUAD id) {
  Status st;
  fbi::IBlob* blob = attachment->openBlob(st.get(), transaction, &id, 0, nullptr);
  st.Check();
  std::string text;
  char chunk[8192];
  for (;;) {
    unsigned got = 0;
    const int result = blob->getSegment(st.get(), sizeof chunk, chunk, &got);
    if (result == fbi::IStatus::RESULT_OK || result == fbi::IStatus::RESULT_SEGMENT) {
      text.append(chunk, got);
      continue;
    }
    break;
  }
  if (st.Failed()) {
    Error error = st.ToError();
    ReleaseHandle(blob);
    throw error;
  }
  blob->close(st.get());
  if (st.Failed()) ReleaseHandle(blob);
  return text;
}

}  // namespace

// ----------------------------------------------------------------- Statement

Statement::Statement(Attachment& attachment, Transaction& tr, const std::string& sql) {
  if (!attachment.IsOpen()) throw Error("no database is open");
  if (!tr.Active()) throw Error("no transaction is active");
  Status st;
  attachment_ = attachment.Handle();
  handle_ = attachment_->prepare(st.get(), tr.Handle(), 0, sql.c_str(), 3,
                                 fbi::IStatement::PREPARE_PREFETCH_METADATA);
  st.Check();
  if (ReturnsRows()) {
    fbi::IMessageMetadata* original = handle_->getOutputMetadata(st.get());
    if (st.Failed()) {
      Error error = st.ToError();
      Free();
      throw error;
    }
    try {
      outMeta_ = CoerceOutput(original);
    } catch (...) {
      original->release();
      Free();
      throw;
    }
    original->release();
  }
}

Statement::Statement(Statement&& other) noexcept
    : attachment_(std::exchange(other.attachment_, nullptr)),
      handle_(std::exchange(other.handle_, nullptr)),
      outMeta_(std::exchange(other.outMeta_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    Free();
    attachment_ = std::exchange(other.attachment_, nullptr);
    handle_ = std::exchange(other.handle_, nullptr);
    outMeta_ = std::exchange(other.outMeta_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  Free();
}

void Statement::Free() noexcept {
  ReleaseHandle(outMeta_);
  if (handle_) {
    Status st;
    handle_->free(st.get());
    if (st.Failed())
      ReleaseHandle(handle_);
    else
      handle_ = nullptr;
  }
}

bool Statement::ReturnsRows() const {
  if (!handle_) return false;
  Status st;
  const unsigned type = handle_->getType(st.get());
  st.Check();
  return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

unsigned Statement::ParamCount() const {
  if (!handle_) return 0;
  Status st;
  fbi::IMessageMetadata* meta = handle_->getInputMetadata(st.get());
  st.Check();
  const unsigned count = meta->getCount(st.get());
  meta->release();
  st.Check();
  return count;
}

void Statement::Execute(Transaction& tr, const Params& params) {
  if (!handle_) throw Error("statement not prepared");
  if (ReturnsRows()) {
    ResultSet rs = Open(tr, params);
    rs.Close();
    return;
  }
  if (!tr.Active()) throw Error("no transaction is active");
  InputMessage in;
  BuildInput(params, in);
  Status st;
  handle_->execute(st.get(), tr.Handle(), in.meta, in.buffer.data(), nullptr, nullptr);
  st.Check();
}

ResultSet Statement::Open(Transaction& tr, const Params& params) {
  if (!handle_) throw Error("statement not prepared");
  if (!tr.Active()) throw Error("no transaction is active");
  if (!outMeta_) throw Error("statement returns no rows");
  InputMessage in;
  BuildInput(params, in);
  Status st;
  ResultSet rs;
  rs.handle_ = handle_->openCursor(st.get(), tr.Handle(), in.meta, in.buffer.data(), outMeta_, 0);
  st.Check();
  rs.attachment_ = attachment_;
  rs.transaction_ = tr.Handle();
  rs.meta_ = outMeta_;
  outMeta_->addRef();
  const unsigned length = outMeta_->getMessageLength(st.get());
  st.Check();
  rs.buffer_.assign(length, 0);
  return rs;
}

std::vector<Row> Statement::Query(Transaction& tr, const Params& params) {
  ResultSet rs = Open(tr, params);
  std::vector<Row> rows;
  while (rs.Fetch()) rows.push_back(rs.Current());
  rs.Close();
  return rows;
}

// ----------------------------------------------------------------- ResultSet

ResultSet::ResultSet(ResultSet&& other) noexcept
    : attachment_(std::exchange(other.attachment_, nullptr)),
      transaction_(std::exchange(other.transaction_, nullptr)),
      handle_(std::exchange(other.handle_, nullptr)),
      meta_(std::exchange(other.meta_, nullptr)),
      buffer_(std::move(other.buffer_)),
      row_(std::move(other.row_)) {}

ResultSet& ResultSet::operator=(ResultSet&& other) noexcept {
  if (this != &other) {
    try {
      Close();
    } catch (...) {
    }
    attachment_ = std::exchange(other.attachment_, nullptr);
    transaction_ = std::exchange(other.transaction_, nullptr);
    handle_ = std::exchange(other.handle_, nullptr);
    meta_ = std::exchange(other.meta_, nullptr);
    buffer_ = std::move(other.buffer_);
    row_ = std::move(other.row_);
  }
  return *this;
}

ResultSet::~ResultSet() {
  try {
    Close();
  } catch (...) {
  }
}

void ResultSet::Close() {
  ReleaseHandle(meta_);
  if (!handle_) return;
  Status st;
  handle_->close(st.get());
  if (st.Failed()) {
    Error error = st.ToError();
    ReleaseHandle(handle_);
    throw error;
  }
  handle_ = nullptr;
}

bool ResultSet::Fetch() {
  if (!handle_) return false;
  Status st;
  const int result = handle_->fetchNext(st.get(), buffer_.data());
  st.Check();
  if (result != fbi::IStatus::RESULT_OK) return false;
  const unsigned count = meta_->getCount(st.get());
  st.Check();
  row_.assign(count, Value{});
  for (unsigned i = 0; i < count; ++i) {
    const unsigned type = meta_->getType(st.get(), i) & ~1u;
    const unsigned offset = meta_->getOffset(st.get(), i);
    const unsigned nullOffset = meta_->getNullOffset(st.get(), i);
    const unsigned length = meta_->getLength(st.get(), i);
    st.Check();
    if (*reinterpret_cast<const short*>(&buffer_[nullOffset]) != 0) continue;
    const unsigned char* data = &buffer_[offset];
    switch (type) {
      case SQL_INT64: {
        std::int64_t n;
        std::memcpy(&n, data, sizeof n);
        row_[i] = n;
        break;
      }
      case SQL_DOUBLE: {
        double d;
        std::memcpy(&d, data, sizeof d);
        row_[i] = d;
        break;
      }
      case SQL_BOOLEAN:
        row_[i] = static_cast<std::int64_t>(data[0] != 0);
        break;
      case SQL_TEXT:
        row_[i] = std::string(reinterpret_cast<const char*>(data), length);
        break;
      case SQL_VARYING: {
        unsigned short len;
        std::memcpy(&len, data, sizeof len);
        row_[i] = std::string(reinterpret_cast<const char*>(data + sizeof len), len);
        break;
      }
      case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        row_[i] = ReadBlob(attachment_, transaction_, id);
        break;
      }
      default:
        break;  // arrays: not read
    }
  }
  return true;
}

}  // namespace tb::fb
