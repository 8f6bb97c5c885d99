/*
 * Prepares SQL statements on an attachment, runs them with parameters and reads their rows as
 * Values. BuildInput describes each call's input by the parameters themselves, so the server
 * converts each value to its parameter's type. At prepare time CoerceOutput rewrites the output
 * metadata, so Fetch decodes only a few types. A ResultSet holds the statement's attachment, the
 * transaction and the coerced metadata, reuses one message buffer for every row, and reads blob
 * columns in full inside Fetch.
 */
#include <cmath>
#include <cstring>
#include <utility>

#include "fbclient/api.h"
#include "fbclient/fault_point.h"

namespace tb::fb {

using namespace detail;

namespace {

// Longest text that fits a VARCHAR parameter.
constexpr std::size_t kMaxText = 32765;

// The input message for the given values, described by our own metadata:
// the server converts each value to the type of its parameter.
struct InputMessage {
  // Metadata built from the values, not taken from the statement.
  Ref<fbi::IMessageMetadata> meta;
  // Zeroed and laid out by the offsets that meta reports.
  std::vector<unsigned char> buffer;
};

InputMessage BuildInput(const Params& params) {
  Status st;
  Ref<fbi::IMetadataBuilder> builder(
      Master()->getMetadataBuilder(&st, static_cast<unsigned>(params.size())));
  for (unsigned i = 0; i < params.size(); ++i) {
    const Value& v = params[i];
    if (std::holds_alternative<std::int64_t>(v)) {
      // The "+1" marks the type nullable, so every parameter has a null indicator for the null
      // case to set.
      builder->setType(&st, i, SQL_INT64 + 1);
      builder->setLength(&st, i, sizeof(std::int64_t));
      builder->setScale(&st, i, 0);
    } else if (std::holds_alternative<double>(v)) {
      builder->setType(&st, i, SQL_DOUBLE + 1);
      builder->setLength(&st, i, sizeof(double));
    } else {
      // A null value or an empty text still gets a one-byte slot, so no parameter is declared with
      // length zero.
      std::size_t n = 1;
      if (const auto* s = std::get_if<std::string>(&v)) {
        // Too long a text throws before anything reaches the server.
        if (s->size() > kMaxText) throw Error("parameter text too long");
        n = std::max<std::size_t>(1, s->size());
      }
      builder->setType(&st, i, SQL_VARYING + 1);
      builder->setLength(&st, i, static_cast<unsigned>(n));
      builder->setCharSet(&st, i, 0);  // NONE: the bytes as they stand
    }
  }
  InputMessage out{Ref<fbi::IMessageMetadata>(builder->getMetadata(&st)), {}};
  // The message length and every offset come from the metadata, which places each value and its
  // null indicator.
  out.buffer.assign(out.meta->getMessageLength(&st), 0);
  for (unsigned i = 0; i < params.size(); ++i) {
    const unsigned offset = out.meta->getOffset(&st, i);
    const unsigned nullOffset = out.meta->getNullOffset(&st, i);
    auto* null = reinterpret_cast<short*>(&out.buffer[nullOffset]);
    unsigned char* data = &out.buffer[offset];
    const Value& v = params[i];
    *null = 0;
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
      std::memcpy(data, n, sizeof *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      std::memcpy(data, d, sizeof *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      // A VARYING slot holds a two-byte length and then the bytes: "abc" is written as 3 followed
      // by a, b, c. The length fits, since the size was checked against kMaxText.
      const auto len = static_cast<unsigned short>(s->size());
      std::memcpy(data, &len, sizeof len);
      std::memcpy(data + sizeof len, s->data(), s->size());
    } else {
      *null = -1;
    }
  }
  return out;
}

// The statement's output coerced to the kinds of Value: integers without
// scale to BIGINT, scaled and floating numbers to DOUBLE, dates and times to
// text; texts and blobs stay.
Ref<fbi::IMessageMetadata> CoerceOutput(fbi::IMessageMetadata& original) {
  Status st;
  const unsigned count = original.getCount(&st);
  Ref<fbi::IMetadataBuilder> builder(original.getBuilder(&st));
  for (unsigned i = 0; i < count; ++i) {
    // Clearing the low bit drops the nullable flag, so nullable and not-null columns share a case.
    const unsigned type = original.getType(&st, i) & ~1u;
    const int scale = original.getScale(&st, i);
    switch (type) {
      case SQL_SHORT:
      case SQL_LONG:
      case SQL_INT64:
        // Unscaled integers widen to BIGINT. A scaled one, such as 12345 with scale -2, becomes
        // the double 123.45 with scale 0.
        if (scale == 0) {
          builder->setType(&st, i, SQL_INT64 + 1);
          builder->setLength(&st, i, sizeof(std::int64_t));
        } else {
          builder->setType(&st, i, SQL_DOUBLE + 1);
          builder->setLength(&st, i, sizeof(double));
          builder->setScale(&st, i, 0);
        }
        break;
      case SQL_FLOAT:
      case SQL_D_FLOAT:
        builder->setType(&st, i, SQL_DOUBLE + 1);
        builder->setLength(&st, i, sizeof(double));
        break;
      case SQL_TYPE_DATE:
      case SQL_TYPE_TIME:
      case SQL_TIMESTAMP:
        builder->setType(&st, i, SQL_VARYING + 1);
        // The server formats dates and times as text of up to 64 bytes, with character set NONE.
        builder->setLength(&st, i, 64);
        builder->setCharSet(&st, i, 0);
        break;
      // Every other type is kept. Fetch reads only BIGINT, DOUBLE, BOOLEAN, text and blobs, and
      // leaves any other column as an empty Value.
      default:
        break;
    }
  }
  return Ref<fbi::IMessageMetadata>(builder->getMetadata(&st));
}

std::string ReadBlob(fbi::IAttachment* attachment, fbi::ITransaction* transaction, ISC_QUAD id) {
  Status st;
  Owned<fbi::IBlob> blob(attachment->openBlob(&st, transaction, &id, 0, nullptr));
  std::string text;
  char chunk[8192];
  for (;;) {
    unsigned got = 0;
    const int result = blob->getSegment(&st, sizeof chunk, chunk, &got);
    // A segment result is a partial segment and is still appended. Any other result than OK or
    // segment ends the read.
    if (result != fbi::IStatus::RESULT_OK && result != fbi::IStatus::RESULT_SEGMENT) break;
    text.append(chunk, got);
  }
  blob.reset();  // closed; a failure to close loses nothing read
  return text;
}

}  // namespace

void detail::EndObject::operator()(fbi::IStatement* statement) const noexcept {
  EndOrRelease(statement, &fbi::IStatement::free<Status>);
}

void detail::EndObject::operator()(fbi::IResultSet* cursor) const noexcept {
  EndOrRelease(cursor, &fbi::IResultSet::close<Status>);
}

void detail::EndObject::operator()(fbi::IBlob* blob) const noexcept {
  EndOrRelease(blob, &fbi::IBlob::close<Status>);
}

// ----------------------------------------------------------------- Statement

Statement::Statement() noexcept = default;
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

Statement::Statement(Attachment& attachment, Transaction& tr, const std::string& sql) {
  if (!attachment.IsOpen()) throw Error("no database is open");
  if (!tr.Active()) throw Error("no transaction is active");
  Status st;
  // The statement holds the attachment handle so that its result sets can take it to read blobs.
  attachment_ = Ref<fbi::IAttachment>::Share(attachment.Handle());
  handle_.reset(attachment_->prepare(&st, tr.Handle(), 0, sql.c_str(), 3,
                                     fbi::IStatement::PREPARE_PREFETCH_METADATA));
  fault::Prepared(handle_.get(), sql);
  // Only row-returning statements get output metadata, and Open refuses a statement without it.
  if (ReturnsRows()) {
    Ref<fbi::IMessageMetadata> original(handle_->getOutputMetadata(&st));
    outMeta_ = CoerceOutput(*original);
  }
}

void Statement::Free() noexcept {
  outMeta_.reset();
  handle_.reset();
}

bool Statement::ReturnsRows() const {
  if (!handle_) return false;
  Status st;
  const unsigned type = handle_->getType(&st);
  // Only selects and select-for-update count as returning rows.
  return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

unsigned Statement::ParamCount() const {
  if (!handle_) return 0;
  Status st;
  Ref<fbi::IMessageMetadata> meta(handle_->getInputMetadata(&st));
  return meta->getCount(&st);
}

void Statement::Execute(Transaction& tr, const Params& params) {
  if (!handle_) throw Error("statement not prepared");
  // A row-returning statement is run through a cursor that is closed at once, so its rows are
  // dropped.
  if (ReturnsRows()) {
    ResultSet rs = Open(tr, params);
    rs.Close();
    return;
  }
  // Open checks the transaction itself, so the check is needed only on this path.
  if (!tr.Active()) throw Error("no transaction is active");
  InputMessage in = BuildInput(params);
  Status st;
  const fault::Point point(fault::Call::Statement, tr.Handle(), handle_.get(), true, &params);
  // No output message is passed, since this path has no rows.
  handle_->execute(&st, tr.Handle(), in.meta.get(), in.buffer.data(), nullptr, nullptr);
}

ResultSet Statement::Open(Transaction& tr, const Params& params) {
  if (!handle_) throw Error("statement not prepared");
  if (!tr.Active()) throw Error("no transaction is active");
  if (!outMeta_) throw Error("statement returns no rows");
  InputMessage in = BuildInput(params);
  Status st;
  ResultSet rs;
  // The result set holds the attachment, the transaction and the metadata it needs to decode rows
  // and read blobs.
  rs.attachment_ = Ref<fbi::IAttachment>::Share(attachment_.get());
  rs.transaction_ = Ref<fbi::ITransaction>::Share(tr.Handle());
  rs.meta_ = Ref<fbi::IMessageMetadata>::Share(outMeta_.get());
  const fault::Point point(fault::Call::Statement, tr.Handle(), handle_.get(), false, &params);
  rs.handle_.reset(
      handle_->openCursor(&st, tr.Handle(), in.meta.get(), in.buffer.data(), outMeta_.get(), 0));
  // One buffer of the coerced message's length; each fetch overwrites it.
  rs.buffer_.assign(outMeta_->getMessageLength(&st), 0);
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

ResultSet::ResultSet() noexcept = default;
ResultSet::ResultSet(ResultSet&&) noexcept = default;
ResultSet& ResultSet::operator=(ResultSet&&) noexcept = default;
ResultSet::~ResultSet() = default;

void ResultSet::Close() {
  // The cursor is closed only if open; Fetch then returns false.
  meta_.reset();
  if (handle_) handle_.End(Ending(&fbi::IResultSet::close<Status>));
}

bool ResultSet::Fetch() {
  if (!handle_) return false;
  Status st;
  const int result = handle_->fetchNext(&st, buffer_.data());
  // Any result but OK, including the end of the cursor, returns false and leaves row_ as it was.
  if (result != fbi::IStatus::RESULT_OK) return false;
  const unsigned count = meta_->getCount(&st);
  // Every column starts as an empty Value, so a null column stays empty when the loop skips it.
  row_.assign(count, Value{});
  for (unsigned i = 0; i < count; ++i) {
    const unsigned type = meta_->getType(&st, i) & ~1u;
    const unsigned offset = meta_->getOffset(&st, i);
    const unsigned nullOffset = meta_->getNullOffset(&st, i);
    const unsigned length = meta_->getLength(&st, i);
    // A non-zero indicator means the column is null.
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
        // Booleans become the integers 0 or 1.
        row_[i] = static_cast<std::int64_t>(data[0] != 0);
        break;
      case SQL_TEXT:
        // CHAR text is taken at its full declared length, padding included.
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
        // The blob is read in full under the result set's transaction before the next column.
        row_[i] = ReadBlob(attachment_.get(), transaction_.get(), id);
        break;
      }
      default:
        break;  // arrays: not read
    }
  }
  return true;
}

}  // namespace tb::fb
