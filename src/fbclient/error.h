// The one exception type of the wrapper: every failure of the client library,
// and every misuse of the wrapper, is an Error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tb::fb {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, int sqlCode = 0, std::string sqlState = {},
                 std::vector<std::intptr_t> codes = {})
      : std::runtime_error(message),
        sqlCode_(sqlCode),
        sqlState_(std::move(sqlState)),
        codes_(std::move(codes)) {}
  // The server's text, lines joined by "\n".
  const char* Message() const noexcept { return what(); }
  int SqlCode() const noexcept { return sqlCode_; }
  const std::string& SqlState() const noexcept { return sqlState_; }
  // The error codes of the status vector in its order, the general one first
  // (335544569, "Dynamic SQL Error"), then the particular ones (335544580,
  // "Table unknown"). Empty for an error of the wrapper's own.
  const std::vector<std::intptr_t>& Codes() const noexcept { return codes_; }

 private:
  int sqlCode_;
  std::string sqlState_;
  std::vector<std::intptr_t> codes_;
};

}  // namespace tb::fb
