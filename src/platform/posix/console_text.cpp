/*
 * Writes UTF-8 bytes unchanged to a stdio stream and tells whether a stream is a terminal.
 */
#include "platform/console_text.h"

#include <unistd.h>

namespace tb::platform {

void WriteText(std::FILE* stream, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

bool IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

}  // namespace tb::platform
