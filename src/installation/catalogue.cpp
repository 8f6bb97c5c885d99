#include "installation/catalogue.h"

#include <exception>

#include <fmt/format.h>

#include "installation/env.h"
#include "installation/event_log.h"
#include "installation/install_settings.h"
#include "platform/paths.h"

namespace tb {
namespace {

// The folders and database paths under one base folder: the one place their
// formulas are written.
void FillDatabasePaths(const std::string& basePath, TTBDir& d, TTBFile& f) {
  using platform::InFolder;
  d.BasePath = basePath;
  d.DirOrders = InFolder(d.BasePath, "Orders/");
  d.DirBaseDb = InFolder(d.BasePath, "Base/");
  f.BaseDb = InFolder(d.DirBaseDb, "Base.fdb");
  f.ConfigDb = InFolder(d.DirBaseDb, "Config.fdb");
  f.CutvelDb = InFolder(d.DirBaseDb, "Cutvel.fdb");
  f.SystemDb = InFolder(d.DirBaseDb, "System.fdb");
  f.Kladr_Db = InFolder(d.DirBaseDb, "Kladr_.fdb");
  f.KladrDb = InFolder(d.DirBaseDb, "Kladr.fdb");
  f.OrdersDb = InFolder(d.DirOrders, "Orders.fdb");
  f.VedanDb = InFolder(d.BasePath, "Vedan/Vedan.fdb");
  f.PriceDb = InFolder(d.BasePath, "Vedan/Price.fdb");
  f.ZaproDb = InFolder(d.BasePath, "Zapro/Zapro.fdb");
  f.OrdersTMPDb = InFolder(d.DirOrders, "TMP/OrdersTMP.fdb");
  f.OrdersTMP2Db = InFolder(d.DirOrders, "TMP/OrdersTMP2.fdb");
  f.OrdersTMP3Db = InFolder(d.DirOrders, "TMP/OrdersTMP3.fdb");
}

// BasePath as the catalogue takes it. Throws what reading BasePath712 throws.
std::string DatabaseBasePath() {
  const TtbSetting& s = env().Setting;
  return s.DispekMode ? ReadDispekValue("BasePath712") : s.Dir.DirSuiteData;
}

}  // namespace

std::string DbPassword(std::int32_t installationNumber) {
  const std::uint32_t n = static_cast<std::uint32_t>(installationNumber);
  return fmt::format("{:08X}", n * n * n);
}

bool BuildCatalogue() {
  TtbSetting& s = env().Setting;
  try {
    const std::int32_t n = env().InstallationNumber;
    FillDatabasePaths(DatabaseBasePath(), s.Dir, s.File);
    TTBFile& f = s.File;

    s.DbUserParam = fmt::format("user_name=tb5.{}", n);
    s.DbPasswordParam = "password=" + DbPassword(n);

    TAlias& a = s.Alias;
    a.AliasBase = fmt::format("tbServerBase_{}", n);
    a.AliasVedan = fmt::format("tbServerVedan_{}", n);
    a.AliasPrice = fmt::format("tbServerPrice_{}", n);
    a.AliasOrders = fmt::format("tbServerOrders_{}", n);
    a.AliasSystem = fmt::format("tbServerSystem_{}", n);
    a.AliasZapro = fmt::format("tbServerZapro_{}", n);

    f.IniFile = IniFileName();
    return true;
  } catch (const std::exception& e) {
    // Logged, and said: without a word the start-up would just end, and the
    // administrator would not know which setting to mend.
    const std::string message = "Нарушена конфигурация\r" + std::string(e.what());
    try {
      ZapisLog(113);
    } catch (...) {
      env().Ui->ShowMessage(message);
      throw;
    }
    env().Ui->ShowMessage(message);
    return false;
  }
}

bool AnyChainDatabaseIn(const std::string& basePath) {
  // An empty folder (Dispek mode without BasePath712) would make every path
  // relative to wherever the program was started: nothing is looked for there.
  if (basePath.empty()) return false;
  TTBDir d;
  TTBFile f;
  FillDatabasePaths(basePath, d, f);
  for (const std::string* path : {&f.BaseDb, &f.ConfigDb, &f.OrdersDb, &f.VedanDb, &f.PriceDb,
                                  &f.ZaproDb, &f.CutvelDb, &f.SystemDb}) {
    if (env().Files->FileExists(*path)) return true;
  }
  return false;
}

std::string NoDatabaseMessage(const std::string& basePath) {
  std::string text = "Установка невозможна\r";
  if (!env().Setting.DispekMode) return text + "Нет ни одной базы данных в папке " + basePath;
  if (basePath.empty()) {
    return text + "Папка баз данных не задана: нет значения BasePath712 в HKEY_LOCAL_MACHINE\\" +
           std::string(kDispekKey);
  }
  return text + "Нет ни одной базы данных в папке " + basePath + " (значение BasePath712)";
}

std::optional<std::string> DatabaseFolder() {
  try {
    return DatabaseBasePath();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool CheckDatabasesPresent() {
  std::string basePath;
  try {
    basePath = DatabaseBasePath();
  } catch (const std::exception&) {
    // A BasePath712 that cannot be read: the catalogue reports it (event 113).
    return true;
  }
  if (AnyChainDatabaseIn(basePath)) return true;
  env().Ui->ShowMessage(NoDatabaseMessage(basePath));
  return false;
}

}  // namespace tb
