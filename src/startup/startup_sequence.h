// The start-up sequence of the windowed program and the splash that asks the
// user to wait while it runs. The splash itself is a window; the sequence
// sees it through Splash so that it runs and is tested without one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

class Splash {
 public:
  virtual ~Splash() = default;
  // Shows the window and paints it at once; the gauge counts to `steps`.
  virtual void Show(int steps) = 0;
  virtual void AddProgress(int n) = 0;                   // the gauge, repainted
  virtual void ShowStepText(std::string_view text) = 0;  // the step text, repainted
  virtual void Hide() = 0;
};

using SplashFactory = std::function<std::unique_ptr<Splash>()>;

enum class Relocation {
  NotNeeded,  // running from the version folder (or the distribution folder)
  Restarted,  // the copy in the version folder was started; this instance ends
  Failed,     // the copy could not be made or started; the user was told
};

// Whether a program in `programDir` (ending with the separator) runs from
// where it belongs: anywhere inside the version folder, in any letter case,
// or exactly in the distribution folder {DirBase}_Tambris712.
bool RunsFromItsPlace(const std::string& programDir, const std::string& dirVersion,
                      const std::string& dirBase);

// Creates the information folder, then copies the running program into the
// version folder and starts the copy with the same start-up arguments when
// it runs from anywhere else.
Relocation RelocateIfNeeded(const std::vector<std::string>& startArgs);

// RelocateIfNeeded, then (when it is not needed) creates and shows the
// splash. False: the program must end; `relocation` tells why.
bool ZastavkaShow(int steps, const SplashFactory& create, const std::vector<std::string>& startArgs,
                  Relocation* relocation = nullptr);
// Advances the splash gauge by one; pauses 100 ms, 3000 ms while Ctrl is held.
void ZastavkaStep();
// Shows the text as the current step and lets it repaint.
void ZastavkaLabel(std::string_view text);
// Hides and frees the splash.
void ZastavkaClose();
// The splash while it is up, else null.
Splash* ZastavkaWindow();

enum class StartupResult {
  RunMessageLoop,  // the wizard exists; run until it closes
  Restarted,       // a relocated copy took over
  Failed,          // a check refused, or the wizard could not be made
};

// The whole sequence up to the message loop: the environment check, the look
// for the installation's databases, the splash with its three steps (running
// programs, catalogue, the wizard) and its closing. createWizard builds the
// main window; when the operator declined there (InstallationDeclined, a No
// to the old-server question) or it returns false, the start-up ends without
// a word. Whatever else a step throws ends the start-up with "Сбой при
// запуске" and what failed.
StartupResult RunStartup(const std::vector<std::string>& startArgs,
                         const SplashFactory& createSplash,
                         const std::function<bool()>& createWizard);

}  // namespace tb
