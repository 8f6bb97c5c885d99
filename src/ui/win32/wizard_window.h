// The wizard: the updater's main window. Three pages without tabs (the
// introduction with the comparison, the licence agreement, the installation)
// and the installation page through which the run reports.
#pragma once

#include <string>
#include <string_view>

#include "installation/checks.h"
#include "run/wizard_flow.h"
#include "ui/win32/win32_user_interface.h"

namespace tb {

class TFormUpgrade1 : public Win32UserInterface {
 public:
  static constexpr const wchar_t* kClassName = L"TFormUpgrade1";

  // Builds the window (hidden) and runs FormCreate. While the window exists
  // it is the updater's user interface (env().Ui). InstallationDeclined
  // from the database list passes on.
  TFormUpgrade1();
  ~TFormUpgrade1() override;

  HWND Handle() const { return hwnd_; }
  HWND Button1 = nullptr;  // "Далее >", then "Установить"
  HWND Button2 = nullptr;  // "Выход"
  HWND Button3 = nullptr;  // "Новости"
  HWND Memo1 = nullptr;
  HWND Memo2 = nullptr;
  HWND CheckBox1 = nullptr;
  HWND Memo3 = nullptr;
  HWND Label2 = nullptr;
  HWND Gauge1 = nullptr;
  int Timer1Tag = 0;  // 1: the release this updater installs has news

  // The page shown: 0 the introduction, 1 the agreement, 2 the installation.
  int PageIndex() const { return static_cast<int>(flow_.View().page); }
  // The header's text, the page title.
  const std::wstring& Panel1Text() const { return header_; }
  const TFileVersion& UpdateVersion() const { return updateVersion_; }
  // The program's message loop ends (WM_QUIT) when the window is destroyed.
  void QuitOnClose(bool quit) { quitOnClose_ = quit; }

  void FormCreate();
  void FormActivate();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void CheckBox1Click();
  void Timer1Timer();
  void ZapisLabel(std::string_view text);
  void ZapisMemo1(std::string_view text);
  void ZapisMemo3(std::string_view text);

  // The installation page, as the run sees it.
  void ShowStepText(std::string_view text) override { ZapisLabel(text); }
  void AppendReportLine(std::string_view line) override { ZapisMemo3(line); }
  void ShowProgress(int progress, int max) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l);
  LRESULT OnMessage(UINT message, WPARAM w, LPARAM l);
  void BuildComponents();
  // Brings the controls to the flow's view.
  void Draw();
  void Paint();
  void RunInstallationPage();

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  HFONT headerFont_ = nullptr;
  HFONT licenceFont_ = nullptr;
  HFONT newsFont_ = nullptr;  // Button3's, once it is emphasised
  bool newsBold_ = false;
  std::wstring header_;
  std::wstring caption_;
  std::wstring forwardText_;
  TFileVersion updateVersion_;
  WizardFlow flow_;
  platform::UserInterface* previousUi_ = nullptr;
  bool quitOnClose_ = false;
};

}  // namespace tb
