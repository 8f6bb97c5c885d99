#include "program_files/program_file_phase.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "installation/env.h"
#include "installation/event_log.h"
#include "installation/run_report.h"
#include "program_files/payload_store.h"
#include "program_files/remove_file.h"

namespace tb {

namespace {

using namespace std::chrono_literals;

// Inflated in blocks of this size, each written as it comes: no program is
// held whole (the largest inflates to about 9 MB). Blocks of 1024 bytes cost
// an inflate call and a write each and made the unpacking twice as slow as
// a plain inflate.
constexpr std::size_t kBlockSize = 64 * 1024;

// One zlib stream read in blocks of inflated bytes; the stream state is
// released on every path.
class Inflater {
 public:
  explicit Inflater(std::span<const unsigned char> in) {
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    if (inflateInit(&z_) != Z_OK) throw PayloadError("the inflater cannot start");
  }
  ~Inflater() { inflateEnd(&z_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Up to `size` inflated bytes; 0 once the stream has ended. A stream that
  // is damaged or ends before its trailer raises PayloadError: a cut-off
  // payload must not pass for a complete program.
  std::size_t Read(unsigned char* out, std::size_t size) {
    if (ended_ || size == 0) return 0;
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(size);
    while (z_.avail_out == size) {
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc == Z_BUF_ERROR || (rc == Z_OK && z_.avail_in == 0 && z_.avail_out == size)) {
        throw PayloadError("the payload ends before its stream does");
      }
      if (rc != Z_OK) {
        throw PayloadError(std::string("the payload is damaged: ") + (z_.msg ? z_.msg : "?"));
      }
    }
    return size - z_.avail_out;
  }

 private:
  z_stream z_{};
  bool ended_ = false;
};

// Inflates the payload into the new content of target, which takes the old
// file's place only once it is complete and on the disk. On any failure the
// old file stays as it was and the temporary file goes.
void InflateInto(std::span<const unsigned char> payload, const std::string& target) {
  auto file = env().Files->CreateAtomic(target);
  Inflater inflater(payload);
  std::vector<unsigned char> block(kBlockSize);
  while (std::size_t n = inflater.Read(block.data(), block.size())) file->Append(block.data(), n);
  file->Commit();
}

// The payload's inflated size, read through without writing.
std::uint64_t InflatedSize(std::span<const unsigned char> payload) {
  Inflater inflater(payload);
  std::vector<unsigned char> block(kBlockSize);
  std::uint64_t size = 0;
  while (std::size_t n = inflater.Read(block.data(), block.size())) size += n;
  return size;
}

// The program files of the phase, in its order.
struct ProgramFile {
  int index;  // of its events (index + 500 ...)
  const char* resName;
  const char* resType;
  const char* file;
  bool overwrite;  // false: written only when missing
  bool retired;    // removed once the phase succeeded when this release has no payload for it
};
constexpr ProgramFile kBpl{4, "BPL5", "BPL", "tb5.bpl", true, false};
constexpr ProgramFile kIndy{5, "INDY70", "BPL", "indy70.bpl", false, false};
constexpr ProgramFile kZelar{3, "ZELAR7", "EXE", "zelar700.exe", true, true};
constexpr ProgramFile kTbD{2, "TB7D", "EXE", "tb700_d.exe", true, true};
constexpr ProgramFile kTbH{1, "TB7H", "EXE", "tb700_h.exe", true, true};
constexpr std::array<ProgramFile, 5> kProgramFiles = {kBpl, kIndy, kZelar, kTbD, kTbH};

void Pause(std::chrono::milliseconds ms) {
  env().Clock->Sleep(ms);
}

void StepText(const std::string& text) {
  env().Ui->ShowStepText(text);
}

// A program file's size and checksum for the run report; nulls when there is
// no file or it cannot be read.
std::pair<report::Value, report::Value> FileFacts(const std::string& path) {
  try {
    const std::optional<std::string> bytes = platform::ReadWholeFile(path, std::size_t{1} << 30);
    if (!bytes) return {};
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < bytes->size();) {
      const auto n = static_cast<uInt>(std::min<std::size_t>(bytes->size() - at, 1u << 30));
      crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes->data() + at), n);
      at += n;
    }
    return {static_cast<std::int64_t>(bytes->size()), fmt::format("{:08x}", crc)};
  } catch (const std::exception&) {
    return {};
  }
}

// Each part of the phase ends with one gauge unit and a short pause, also
// when it failed.
void EndPart() {
  env().Progress.Advance(1);
  Pause(50ms);
}

}  // namespace

int UnpackResource(int index, std::string_view resName, std::string_view resType,
                   const std::string& fileName, bool overwrite) {
  auto& files = *env().Files;
  const std::string target = env().Setting.Dir.DirProgram + fileName;

  if (!overwrite && files.FileExists(target)) {
    ZapisLog(index + 540);
    return kUnpackKept;
  }
  const auto payload = OpenPayload(resType, resName);
  if (!payload) {
    ZapisLog(index + 530);
    return kUnpackNoPayload;
  }
  // The test that the old file can go (a running program fails it); it is
  // not removed here but replaced once the new one is complete.
  if (!files.CanRemoveFile(target)) {
    ZapisLog(index + 510);
    return kUnpackBusy;
  }
  InflateInto(*payload, target);
  if (files.FileExists(target)) {
    ZapisLog(index + 500);
    return kUnpackWritten;
  }
  ZapisLog(index + 520);
  return kUnpackMissingAfterWrite;
}

int InstallFile(int index, std::string_view resName, std::string_view resType,
                const std::string& fileName, bool overwrite, bool& failureMark) {
  StepText(" Установка " + fileName);
  Pause(50ms);
  const std::string target = env().Setting.Dir.DirProgram + fileName;
  auto before = report::IsOpen() ? FileFacts(target) : std::pair<report::Value, report::Value>{};
  const int result = UnpackResource(index, resName, resType, fileName, overwrite);
  if (report::IsOpen()) {
    auto after = FileFacts(target);
    report::Line("file", {{"name", fileName},
                          {"result", std::int64_t{result}},
                          {"size_before", std::move(before.first)},
                          {"crc32_before", std::move(before.second)},
                          {"size_after", std::move(after.first)},
                          {"crc32_after", std::move(after.second)}});
  }
  switch (result) {
    case kUnpackWritten:
      env().Ui->AppendReportLine(fileName + " - переписан");
      break;
    case kUnpackBusy:
      env().Ui->AppendReportLine(fileName + " занят");
      failureMark = true;
      break;
    case kUnpackMissingAfterWrite:
      env().Ui->AppendReportLine(fileName + "- не переписан. Сбой в системе - 2");
      failureMark = true;
      break;
    default:
      break;
  }
  return result;
}

ProgramFilesOutcome ReplaceProgramFiles(int currentServicePack) {
  const std::string& folder = env().Setting.Dir.DirProgram;
  const std::string n = std::to_string(currentServicePack);
  auto errorBox = [&](const char* suffix) { env().Ui->ShowMessage("Error " + n + suffix); };
  bool mark = false;

  // The removal check: the old programs must be removable (a running one is
  // not). They stay
  // until their replacements are complete, so that neither a failure nor a
  // kill leaves the folder without them. Each box follows the mark, not its
  // own file, so after a first failure every later box appears as well.
  static constexpr struct {
    const char* file;
    const char* box;
  } kRemovals[] = {{"zelar700.exe", "_101"}, {"tb700_d.exe", "_102"}, {"tb700_h.exe", "_103"}};
  for (const auto& r : kRemovals) {
    StepText(std::string(" Удаление: ") + r.file);
    if (!env().Files->CanRemoveFile(folder + r.file)) mark = true;
    if (mark) errorBox(r.box);
  }
  EndPart();

  auto install = [&](const ProgramFile& f, int failureEvent) {
    try {
      return InstallFile(f.index, f.resName, f.resType, f.file, f.overwrite, mark);
    } catch (const std::exception&) {
      mark = true;
      ZapisLog(failureEvent);
      return -1;
    }
  };
  // The programs of the removal check that this release carries no payload
  // for (tb700_d.exe): the check would have removed them. They go once the
  // whole phase has succeeded, and stay when it has not.
  std::vector<std::string> retired;
  auto replace = [&](const ProgramFile& f, int failureEvent) {
    if (install(f, failureEvent) == kUnpackNoPayload && f.retired) retired.emplace_back(f.file);
  };

  // tb5.bpl, only after a clean removal check.
  if (!mark) install(kBpl, 61);
  EndPart();

  // A failure so far does not hold back the parts that follow, but it is not
  // forgotten either: an old tb5.bpl or a tb700_d.exe that could not be
  // removed is no finished installation.
  const bool earlyFailure = mark;
  mark = false;

  // indy70.bpl, whatever came before (kept where there is one).
  install(kIndy, 61);
  EndPart();
  if (mark) errorBox("_104");

  // The repair tool, the second program, the main program: each only when
  // everything since indy70.bpl went well.
  if (!mark) replace(kZelar, 62);
  EndPart();
  if (mark) errorBox("_105");

  if (!mark) replace(kTbD, 63);
  EndPart();
  if (mark) errorBox("_106");

  if (!mark) replace(kTbH, 64);
  EndPart();

  if (mark || earlyFailure) return ProgramFilesOutcome::NotReplaced;
  bool kept = false;
  for (const std::string& file : retired) {
    const bool removed = RemoveFile(folder + file);
    report::Line("removed", {{"name", file}, {"removed", removed}});
    kept = !removed || kept;
  }
  return kept ? ProgramFilesOutcome::NotReplaced : ProgramFilesOutcome::Replaced;
}

std::vector<PlannedProgramFile> PlanProgramFiles() {
  using Action = PlannedProgramFile::Action;
  std::vector<PlannedProgramFile> plan;
  for (const ProgramFile& f : kProgramFiles) {
    const std::string target = env().Setting.Dir.DirProgram + f.file;
    PlannedProgramFile p{f.file, Action::Absent, std::nullopt, std::nullopt, false, std::nullopt};
    try {
      if (const auto bytes = platform::ReadWholeFile(target, std::size_t{1} << 30)) {
        p.sizeBefore = bytes->size();
      }
    } catch (const platform::FileError&) {
      // No file to read (a pipe, a device, a link to nothing): what writing
      // there would meet is said below.
    }
    const auto payload = OpenPayload(f.resType, f.resName);
    if (p.sizeBefore && !f.overwrite) {
      p.action = Action::Kept;
      p.sizeAfter = p.sizeBefore;
    } else if (payload) {
      p.action = p.sizeBefore ? Action::Replaced : Action::Written;
      p.sizeAfter = InflatedSize(*payload);
    } else if (p.sizeBefore && f.retired) {
      p.action = Action::Removed;
    } else if (p.sizeBefore) {
      p.action = Action::Kept;
      p.sizeAfter = p.sizeBefore;
    }
    // A file removed needs its folder writable as much as one written: in a
    // folder the operator's account cannot change (Program Files without
    // elevation) that is what is said, not that a program holds the file.
    if (p.action != Action::Kept && p.action != Action::Absent) {
      p.unwritable = env().Files->WhyNotWritable(target, platform::FileSystem::WriteKind::Replace);
    }
    p.busy = !p.unwritable && p.sizeBefore && p.action != Action::Kept &&
             !env().Files->CanRemoveFile(target);
    plan.push_back(std::move(p));
  }
  return plan;
}

const char* ActionName(PlannedProgramFile::Action action) {
  switch (action) {
    case PlannedProgramFile::Action::Replaced:
      return "replaced";
    case PlannedProgramFile::Action::Written:
      return "written";
    case PlannedProgramFile::Action::Kept:
      return "kept";
    case PlannedProgramFile::Action::Removed:
      return "removed";
    case PlannedProgramFile::Action::Absent:
      return "absent";
  }
  return "";
}

}  // namespace tb
