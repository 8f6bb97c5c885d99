#pragma once

namespace tb::platform {

// The console shows the program's UTF-8 output (Cyrillic messages) as it is,
// whatever code page the console was opened with.
void UseUtf8Console();

}  // namespace tb::platform
