// The start-up checks: may the updater run on this workstation now?
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/version_info.h"
#include "platform/window_system.h"

namespace tb {

using TFileVersion = platform::FileVersion;

// Screen size, text formats, StartYear and the installation settings; shows
// its own message and returns false when the updater cannot run here.
bool CheckEnvironment(std::string_view variant);

// Waits out a running maintenance and refuses while a program of the suite,
// its repair tool or its installer is open. Shows its own message.
bool CheckRunningPrograms();

// What CheckRunningPrograms would refuse now, looked at once and changing
// nothing (no wait, no log line, no window closed): for the plan. The repair
// tool is not among them: the run closes it.
std::vector<std::string> RunningProgramsSeen();

// 1 running, 8 paused, 9 stopped, -1 pending, 0 not reachable.
int GetServiceState(std::string_view machine, std::string_view service);

// An unowned top-level window (not the updater's own) with exactly this title.
bool TopWindowTitled(std::string_view title);

// The first top-level window of this class and title, owned or not.
std::optional<platform::TopWindow> FindTopWindow(std::string_view className,
                                                 std::string_view title);

TFileVersion GetFileVersion(const std::string& path);

// Raised by the data module when the operator answers No to
// "Продолжить установку?" (the server is older than the release wants): the
// program ends before anything is changed, without a further message.
struct InstallationDeclined : std::runtime_error {
  InstallationDeclined() : std::runtime_error("installation declined by the operator") {}
};

// Numbers, dates and times in the suite's formats ("." decimal separator).
void SetTextFormats();

}  // namespace tb
