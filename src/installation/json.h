// JSON as the updater writes it for scripts and support: the run report's
// lines and the plan's object. Our own few lines rather than a library, so
// that the program carries nothing it does not need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tb::json {

// `s` as a JSON string, quoted. Text that is no valid UTF-8 (a server's text
// in another code page) becomes the replacement character, since a JSON
// reader refuses broken text.
void AppendString(std::string& out, std::string_view s);

// A JSON text written front to back: objects and arrays nest, the commas
// come by themselves. Within an object each value follows its Key.
class Writer {
 public:
  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  Writer& Key(std::string_view name);
  Writer& String(std::string_view value);
  Writer& Number(std::int64_t value);
  Writer& Bool(bool value);
  Writer& Null();
  // The text so far; whole once every object and array has ended.
  const std::string& Text() const { return out_; }

 private:
  void BeforeValue();
  std::string out_;
  std::vector<bool> empty_;  // per open object or array: nothing in it yet
  bool afterKey_ = false;
};

}  // namespace tb::json
