// The wizard: the updater's main window. Three pages without tabs (the
// introduction with the comparison, the licence agreement, the installation)
// and the installation page through which the run reports.
#pragma once

#include <QWidget>
#include <string_view>

#include "run/first_page.h"
#include "run/wizard_flow.h"
#include "ui/qt/qt_user_interface.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tb {

class TGauge;

class TFormUpgrade1 : public QWidget, public QtUserInterface {
  Q_OBJECT

 public:
  // Builds the window and runs FormCreate. While the window exists it is the
  // updater's user interface (env().Ui). InstallationDeclined from the
  // database list passes on.
  explicit TFormUpgrade1(QWidget* parent = nullptr);
  ~TFormUpgrade1() override;

  QLabel* Panel1 = nullptr;  // the header; its text is the page title
  QLabel* Image1 = nullptr;
  QFrame* Panel2 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QStackedWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QTextEdit* Memo2 = nullptr;
  QFrame* Panel5 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QPlainTextEdit* Memo3 = nullptr;
  QFrame* Panel6 = nullptr;
  QLabel* Label2 = nullptr;
  TGauge* Gauge1 = nullptr;
  QTimer* Timer1 = nullptr;
  int Timer1Tag = 0;  // 1: the release this updater installs has news

  const TFileVersion& UpdateVersion() const { return updateVersion_; }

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

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildComponents();
  // Brings the widgets to the flow's view.
  void Draw();
  void RunInstallationPage();

  TFileVersion updateVersion_;
  WizardFlow flow_;
  platform::UserInterface* previousUi_ = nullptr;
  QTimer* stopWatch_ = nullptr;
};

// The licence agreement of the second page.
QString LicenceAgreementText();

}  // namespace tb
