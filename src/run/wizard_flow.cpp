#include "run/wizard_flow.h"

#include "installation/event_log.h"
#include "run/wizard_texts.h"

namespace tb {

namespace {

constexpr std::string_view kStartHeader = "   Модернизация программы \"Тамбрис\"";
constexpr std::string_view kLicenceHeader = "   Лицензионное соглашение";
constexpr std::string_view kInstallationHeader = "   Установка обновлений";
constexpr std::string_view kForward = "Далее >";
constexpr std::string_view kInstall = "Установить";
// The forward button's caption once the run has hidden it for good.
constexpr std::string_view kAfterRun = "Далее";

}  // namespace

WizardFlow::WizardFlow() {
  view_.header = kStartHeader;
  view_.forwardText = kForward;
}

void WizardFlow::Start(const FirstPage& page) {
  view_.progressShown = !page.HideProgress;
  view_.stepTextShown = !page.HideStepText;
  if (!page.OfferInstall) return;
  view_.caption = kWizardCaption;
  view_.forwardShown = true;
  newsMark_ = page.NewsMark;
}

WizardEffect WizardFlow::Forward() {
  // A press the window should not have let through (the button hidden or
  // disabled, the window closing) changes nothing.
  if (closed_ || !view_.forwardShown || !view_.forwardEnabled) return WizardEffect::None;
  switch (view_.page) {
    case WizardPage::Start:
      view_.page = WizardPage::Licence;
      view_.header = kLicenceHeader;
      view_.forwardEnabled = false;  // until the agreement is accepted
      return WizardEffect::None;
    case WizardPage::Licence:
      view_.page = WizardPage::Installation;
      view_.header = kInstallationHeader;
      view_.forwardText = kInstall;
      return WizardEffect::ShowInstallationIntro;
    case WizardPage::Installation:
      // One run per window: the button goes at once and never comes back.
      if (running_ || ran_) return WizardEffect::None;
      view_.forwardShown = false;
      view_.forwardText = kAfterRun;
      running_ = true;
      ran_ = true;
      return WizardEffect::StartRun;
  }
  return WizardEffect::None;
}

void WizardFlow::AgreementTicked(bool ticked) {
  if (view_.page == WizardPage::Licence) view_.forwardEnabled = ticked;
}

bool WizardFlow::RunEnded(RunOutcome outcome) {
  running_ = false;
  return closePending_ || outcome == RunOutcome::Declined || outcome == RunOutcome::Diagnosed ||
         outcome == RunOutcome::Interrupted;
}

CloseAnswer WizardFlow::CloseAsked() {
  if (closed_) return CloseAnswer::AlreadyClosing;
  if (running_) {
    closePending_ = true;
    return CloseAnswer::Defer;
  }
  closed_ = true;
  return CloseAnswer::Close;
}

bool WizardFlow::EmphasiseNews() {
  // Once only: the window becomes active again after every message box and
  // news window, and the button must not keep growing.
  if (!newsMark_ || newsEmphasised_) return false;
  newsEmphasised_ = true;
  return true;
}

WizardEffect PressForward(WizardFlow& flow, platform::UserInterface& page) {
  const WizardEffect effect = flow.Forward();
  if (effect == WizardEffect::ShowInstallationIntro) {
    page.ShowStepText("");
    for (const char* line : kInstallationPageIntro) page.AppendReportLine(line);
  }
  return effect;
}

bool AnswerClose(WizardFlow& flow) {
  switch (flow.CloseAsked()) {
    case CloseAnswer::Defer:
      return false;
    case CloseAnswer::Close:
      try {
        ZapisLog(9);
      } catch (...) {
        // An unwritable log must not keep the window open.
      }
      return true;
    case CloseAnswer::AlreadyClosing:
      return true;
  }
  return true;
}

}  // namespace tb
