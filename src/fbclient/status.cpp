#include "fbclient/api.h"

namespace tb::fb::detail {

fbi::IMaster* Master() {
  static fbi::IMaster* master = fbi::fb_get_master_interface();
  return master;
}

fbi::IUtil* Util() {
  static fbi::IUtil* util = Master()->getUtilInterface();
  return util;
}

Status::Status() : raw_(Master()->getStatus()), wrapper_(raw_) {}

Status::~Status() {
  raw_->dispose();
}

bool Status::Failed() const {
  return (const_cast<fbi::CheckStatusWrapper&>(wrapper_).getState() & fbi::IStatus::STATE_ERRORS) !=
         0;
}

void Status::Check() {
  if (Failed()) throw ToError();
}

Error Status::ToError() {
  char text[2048] = {};
  Util()->formatStatus(text, sizeof text - 1, &wrapper_);
  const ISC_STATUS* vector = wrapper_.getErrors();
  const int sqlCode = static_cast<int>(isc_sqlcode(vector));
  char state[FB_SQLSTATE_SIZE] = {};
  fb_sqlstate(state, vector);
  std::string message(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  Error error(message, sqlCode, state);
  wrapper_.clearException();
  return error;
}

}  // namespace tb::fb::detail
