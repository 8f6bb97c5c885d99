// Replacing the suite's program files in {DirProgram} from the payloads the
// updater carries.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// A payload whose zlib stream is damaged or cut short.
struct PayloadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Results of UnpackResource; each is logged as index + 500, 510, 520, 530, 540.
enum UnpackResult : int {
  kUnpackWritten = 0,
  kUnpackBusy = 1,
  kUnpackMissingAfterWrite = 2,
  kUnpackNoPayload = 3,
  kUnpackKept = 4,
};

// Writes {DirProgram}fileName from the payload resType/resName. The old file
// must be removable (else result 1) but stays until the new one, inflated
// into a temporary file beside it, is complete and on the disk and takes its
// place: a failure never leaves a partly written program nor none. A damaged
// payload or a failed write (PayloadError, platform::FileError) passes on to
// the caller; the old file is as it was and the temporary file gone by then.
int UnpackResource(int index, std::string_view resName, std::string_view resType,
                   const std::string& fileName, bool overwrite);

// UnpackResource with the report of the installation page: the step text, a pause,
// the report line of the result. Sets failureMark for results 1 and 2.
// Failures of UnpackResource pass on.
int InstallFile(int index, std::string_view resName, std::string_view resType,
                const std::string& fileName, bool overwrite, bool& failureMark);

// What the file phase would do with one program file: the plan's view,
// read without changing anything.
struct PlannedProgramFile {
  enum class Action {
    Replaced,  // the old file gives way to the payload
    Written,   // there is none yet: the payload is written
    Kept,      // stays as it is: written only when missing (indy70.bpl), or no payload
    Removed,   // this release carries no payload for it: it goes once all succeeded
    Absent,    // no file and no payload: nothing to do
  };
  std::string name;
  Action action = Action::Absent;
  std::optional<std::uint64_t> sizeBefore;  // nullopt: there is no file now
  std::optional<std::uint64_t> sizeAfter;   // nullopt: there is none after
  bool busy = false;  // an old file that cannot go now (a program runs from it)
  // Why the payload could not be written there (a pipe or a device in the
  // file's place, a folder that takes no files), as the file phase's writer
  // sees it; nullopt when it can, or when nothing is to be written.
  std::optional<std::string> unwritable;
};
// In the phase's order. A damaged payload raises PayloadError.
std::vector<PlannedProgramFile> PlanProgramFiles();
const char* ActionName(PlannedProgramFile::Action action);

// The file-replacement phase of the installation run: checks that the old
// programs can be removed and replaces them by the new ones, one gauge unit
// per part (six in all). The folder never holds fewer programs than before:
// an old program goes only when its replacement is in place, and one this
// release has no payload for (tb700_d.exe) only once the whole phase has
// succeeded. currentServicePack is the number shown in the "Error " boxes.
// NotReplaced when a program file could not be replaced or an old one not
// removed, also when that happened in the first two parts, whose mark the
// phase clears to go on with the rest.
enum class ProgramFilesOutcome { Replaced, NotReplaced };
ProgramFilesOutcome ReplaceProgramFiles(int currentServicePack);

}  // namespace tb
