// The wizard's page flow without the window: which page shows, what the
// caption, the header and the forward button say, what each button does in
// each state and when a close goes through. The Qt and the Win32 windows
// both draw it, so that the two cannot drift apart.
//
//   page 0 "Начало"  ──Далее >──►  page 1 "Лиц. соглашение"  ──Далее > (ticked)──►
//   page 2 "Установка"  ──Установить──►  the run  ──►  page 2 with the report
//
// There is no way back. "Выход" (and the title bar's close, and a stop the
// operator asks for) closes the window on every page, except while the run
// works: then the close waits until the run has returned.
#pragma once

#include <string_view>

#include "platform/user_interface.h"
#include "run/first_page.h"
#include "run/installation_run.h"

namespace tb {

// The window's caption until the first page offers the way forward.
inline constexpr std::string_view kWizardStartCaption = "Модернизация";

enum class WizardPage { Start = 0, Licence = 1, Installation = 2 };

// What the window shows besides the pages' own texts.
struct WizardView {
  WizardPage page = WizardPage::Start;
  std::string_view caption = kWizardStartCaption;
  std::string_view header;  // the page title in the header panel
  bool forwardShown = false;
  bool forwardEnabled = true;
  std::string_view forwardText;
  // The installation page's progress gauge and step text; hidden for good
  // where the first page refused.
  bool progressShown = true;
  bool stepTextShown = true;
};

// What the window does after a press of the forward button, besides
// drawing the new view.
enum class WizardEffect {
  None,
  ShowInstallationIntro,  // an empty step text, then the installation page's first lines
  StartRun,               // the installation run, then RunEnded with its outcome
};

// How the window answers a close.
enum class CloseAnswer {
  Close,           // log event 9 and close
  AlreadyClosing,  // closed before: close, without a second event 9
  // The run works: the window stays, shown, until the run returns and
  // RunEnded closes it. Hiding it would look like the program had ended
  // while it still changes the databases, and the run's message boxes
  // would stand without their window.
  Defer,
};

class WizardFlow {
 public:
  WizardFlow();

  // The first page as it was built: the way forward or not, the gauge and
  // step text hidden for good, the news mark.
  void Start(const FirstPage& page);

  const WizardView& View() const { return view_; }
  bool Running() const { return running_; }

  WizardEffect Forward();
  // The agreement's check box.
  void AgreementTicked(bool ticked);
  // True when the window closes now: a close asked for during the run, or
  // an outcome that ends the program (a No to the old server, the end of
  // the diagnostic self-check, a stop the operator asked for).
  bool RunEnded(RunOutcome outcome);
  // "Выход", the title bar, the system, a stop asked for while the wizard
  // waits for the operator.
  CloseAnswer CloseAsked();
  // The window became active: true once, when the release has news, for
  // the news button to be emphasised.
  bool EmphasiseNews();

 private:
  WizardView view_;
  bool newsMark_ = false;
  bool newsEmphasised_ = false;
  bool running_ = false;
  bool ran_ = false;
  bool closePending_ = false;
  bool closed_ = false;
};

// The forward button of a window that shows its installation page through
// page: the flow moves on, and on entering the installation page its step
// text is emptied and its first lines written. The window then draws the
// view, and starts the run when this says so.
WizardEffect PressForward(WizardFlow& flow, platform::UserInterface& page);

// A close of the wizard window: false while the run works (the window
// stays); true when the window closes, logging event 9 the first time.
bool AnswerClose(WizardFlow& flow);

}  // namespace tb
