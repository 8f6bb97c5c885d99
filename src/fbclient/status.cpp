#include "fbclient/api.h"

namespace tb::fb::detail {

Status::Status() : BaseStatusWrapper(Master()->getStatus()), owned_(status) {}

void Status::checkException(Status* status) {
  if (status->dirty && (status->getState() & fbi::IStatus::STATE_ERRORS)) throw status->ToError();
}

namespace {

// The codes of an error vector: pairs of a kind and a value, but for a
// counted string (kind, length, text) and the end.
std::vector<std::intptr_t> ErrorCodes(const ISC_STATUS* vector) {
  std::vector<std::intptr_t> codes;
  for (const ISC_STATUS* p = vector; *p != isc_arg_end;) {
    const ISC_STATUS kind = *p++;
    if (kind == isc_arg_gds) codes.push_back(*p);
    p += kind == isc_arg_cstring ? 2 : 1;
  }
  return codes;
}

}  // namespace

Error Status::ToError() {
  char text[2048] = {};
  Util()->formatStatus(text, sizeof text - 1, this);
  std::string message = ClientText(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  const ISC_STATUS* vector = getErrors();
  return Error(message, Client().SqlCode(vector), Client().SqlState(vector), ErrorCodes(vector));
}

}  // namespace tb::fb::detail
