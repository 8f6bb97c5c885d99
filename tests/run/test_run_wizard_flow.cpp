/*
 * Drives WizardFlow through scripted sessions and checks both the word it answers to each event
 * and the view it leaves behind. Apply turns each Event into exactly one call on the flow and maps
 * the result to a short word, so a case's answers read like a transcript. Every case starts a
 * fresh flow with Start on its first page, then feeds its events in order. The other two tests
 * check which run outcomes close the window, and how the caption, gauge and news emphasis follow
 * the first page.
 */
#include "run/wizard_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tb {
namespace {

// The operator's and the run's events, and what the flow answered to each,
// written as one word so that a table row reads as the session it stands for.
enum class Ev { Forward, Tick, Untick, Close, Ends };

// Only Ends reads outcome; every other event ignores it, so the default value is never observed
// for them.
struct Event {
  Ev ev;
  RunOutcome outcome = RunOutcome::Installed;  // for Ends
};

// One-letter name so a long run of forwards still fits on one row of the case table.
constexpr Event F{Ev::Forward};
constexpr Event Tick{Ev::Tick};
constexpr Event Untick{Ev::Untick};
constexpr Event Close{Ev::Close};
// Ends is the one event that carries data, so it is made by a function that takes the outcome.
constexpr Event Ends(RunOutcome outcome) {
  return {Ev::Ends, outcome};
}

// Forward maps to "-", "intro" or "run"; both tick events map to "tick" because AgreementTicked
// returns nothing; a close maps to "close", "again" or "defer"; a run end maps to "closes" when
// RunEnded returns true, otherwise "stays".
std::string Apply(WizardFlow& flow, const Event& e) {
  switch (e.ev) {
    case Ev::Forward:
      switch (flow.Forward()) {
        case WizardEffect::None:
          return "-";
        case WizardEffect::ShowInstallationIntro:
          return "intro";
        case WizardEffect::StartRun:
          return "run";
      }
      break;
    case Ev::Tick:
    case Ev::Untick:
      // Tick and Untick share one call, passing true only for Tick.
      flow.AgreementTicked(e.ev == Ev::Tick);
      return "tick";
    case Ev::Close:
      switch (flow.CloseAsked()) {
        case CloseAnswer::Close:
          return "close";
        case CloseAnswer::AlreadyClosing:
          return "again";
        case CloseAnswer::Defer:
          return "defer";
      }
      break;
    case Ev::Ends:
      return flow.RunEnded(e.outcome) ? "closes" : "stays";
  }
  // Reached only when an inner switch gets a value it does not list and breaks out, so the answers
  // then mismatch visibly.
  return "?";
}

// A first page that offers the installation, with every other field left at its default.
FirstPage Offered() {
  FirstPage page;
  page.OfferInstall = true;
  return page;
}

struct Case {
  const char* name;
  FirstPage first;
  std::vector<Event> events;
  std::vector<std::string> answers;
  // The view after the last event.
  WizardPage page;
  bool forwardShown;
  bool forwardEnabled;
  std::string_view forwardText;
  std::string_view header;
};

// Example: "the agreement holds the way until it is ticked" goes Start, then Licence on the first
// F; the second F answers "-" because nothing is ticked; after Tick, Untick the third F is still
// "-"; the final Tick enables forward without moving, so the page stays Licence.
TEST(WizardFlow, EventsAndTheViewTheyLeave) {
  const std::string_view start = "   Модернизация программы \"Тамбрис\"";
  const std::string_view licence = "   Лицензионное соглашение";
  const std::string_view install = "   Установка обновлений";
  const Case cases[] = {
      {"nothing pressed yet", Offered(), {}, {}, WizardPage::Start, true, true, "Далее >", start},
      {"the agreement holds the way until it is ticked",
       Offered(),
       {F, F, Tick, Untick, F, Tick},
       {"-", "-", "tick", "tick", "-", "tick"},
       WizardPage::Licence,
       true,
       true,
       "Далее >",
       licence},
      {"a tick off the agreement's page changes nothing",
       Offered(),
       {Tick, F},
       {"tick", "-"},
       WizardPage::Licence,
       true,
       false,
       "Далее >",
       licence},
      {"the installation page offers the run",
       Offered(),
       {F, Tick, F},
       {"-", "tick", "intro"},
       WizardPage::Installation,
       true,
       true,
       "Установить",
       install},
      {"the run hides the button for good and the window stays with the report",
       Offered(),
       {F, Tick, F, F, Ends(RunOutcome::Installed), F, Close, Close},
       {"-", "tick", "intro", "run", "stays", "-", "close", "again"},
       WizardPage::Installation,
       false,
       true,
       "Далее",
       install},
      {"a close during the run waits for its end, then closes",
       Offered(),
       {F, Tick, F, F, Close, Close, F, Ends(RunOutcome::NotInstalled), Close},
       {"-", "tick", "intro", "run", "defer", "defer", "-", "closes", "close"},
       WizardPage::Installation,
       false,
       true,
       "Далее",
       install},
      {"a refusal leaves only the way out",
       FirstPage{},
       {F, Close, F},
       {"-", "close", "-"},
       WizardPage::Start,
       false,
       true,
       "Далее >",
       start},
      {"the way out on the first page, before anything",
       Offered(),
       {Close, F},
       {"close", "-"},
       WizardPage::Start,
       true,
       true,
       "Далее >",
       start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WizardFlow flow;
    flow.Start(c.first);
    std::vector<std::string> answers;
    for (const Event& e : c.events) answers.push_back(Apply(flow, e));
    EXPECT_EQ(answers, c.answers);
    const WizardView& v = flow.View();
    EXPECT_EQ(v.page, c.page);
    EXPECT_EQ(v.forwardShown, c.forwardShown);
    EXPECT_EQ(v.forwardEnabled, c.forwardEnabled);
    EXPECT_EQ(v.forwardText, c.forwardText);
    EXPECT_EQ(v.header, c.header);
    // Every case either never starts the run or ends it, so no case leaves the flow running.
    EXPECT_FALSE(flow.Running());
  }
}

// For each outcome a run is started the usual way, then ended; the return of RunEnded says whether
// the window closes, and the close that follows is always answered Close.
TEST(WizardFlow, OutcomesThatEndTheProgramCloseTheWindow) {
  const struct {
    RunOutcome outcome;
    bool closes;
  } cases[] = {
      {RunOutcome::Installed, false},       {RunOutcome::NotInstalled, false},
      {RunOutcome::UnexpectedError, false}, {RunOutcome::Declined, true},
      {RunOutcome::Diagnosed, true},        {RunOutcome::Interrupted, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(OutcomeName(c.outcome));
    WizardFlow flow;
    flow.Start(Offered());
    // Forward, tick, forward reaches the installation page; the fourth Forward below is the one
    // that starts the run.
    for (const Event& e : {F, Tick, F}) Apply(flow, e);
    ASSERT_EQ(flow.Forward(), WizardEffect::StartRun);
    EXPECT_TRUE(flow.Running());
    EXPECT_EQ(flow.RunEnded(c.outcome), c.closes);
    // Either way the next close is the first and only one that logs.
    EXPECT_EQ(flow.CloseAsked(), CloseAnswer::Close);
  }
}

// Before Start the view already has the start caption and no forward button. A first page that
// does not offer the install keeps the start caption, hides gauge and step text as flagged, and
// never emphasises news even with NewsMark set. An offering page switches to the wizard caption
// and emphasises news on the first ask only.
TEST(WizardFlow, CaptionGaugeAndNewsFollowTheFirstPage) {
  WizardFlow before;
  EXPECT_EQ(before.View().caption, kWizardStartCaption);
  EXPECT_FALSE(before.View().forwardShown);

  FirstPage refused;
  refused.HideProgress = true;
  refused.HideStepText = true;
  refused.NewsMark = true;  // no news button emphasis without the way forward
  WizardFlow flow;
  flow.Start(refused);
  EXPECT_EQ(flow.View().caption, kWizardStartCaption);
  EXPECT_FALSE(flow.View().progressShown);
  EXPECT_FALSE(flow.View().stepTextShown);
  EXPECT_FALSE(flow.EmphasiseNews());

  FirstPage news = Offered();
  news.NewsMark = true;
  WizardFlow offered;
  offered.Start(news);
  EXPECT_EQ(offered.View().caption, kWizardCaption);
  EXPECT_TRUE(offered.View().progressShown);
  EXPECT_TRUE(offered.EmphasiseNews());
  EXPECT_FALSE(offered.EmphasiseNews()) << "the button is emphasised once only";
}

}  // namespace
}  // namespace tb
