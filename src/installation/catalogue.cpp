#include "installation/catalogue.h"

#include <exception>

#include <fmt/format.h>

#include "installation/env.h"
#include "installation/event_log.h"
#include "installation/install_settings.h"

namespace tb {

std::string DbPassword(std::int32_t installationNumber) {
  const std::uint32_t n = static_cast<std::uint32_t>(installationNumber);
  return fmt::format("{:08X}", n * n * n);
}

bool BuildCatalogue() {
  TtbSetting& s = env().Setting;
  try {
    const std::int32_t n = env().InstallationNumber;
    s.Dir.BasePath = s.DispekMode ? ReadDispekValue("BasePath712") : s.Dir.DirSuiteData;
    s.Dir.DirOrders = s.Dir.BasePath + "Orders/";
    s.Dir.DirBaseDb = s.Dir.BasePath + "Base/";

    TTBFile& f = s.File;
    f.BaseDb = s.Dir.DirBaseDb + "Base.fdb";
    f.ConfigDb = s.Dir.DirBaseDb + "Config.fdb";
    f.CutvelDb = s.Dir.DirBaseDb + "Cutvel.fdb";
    f.SystemDb = s.Dir.DirBaseDb + "System.fdb";
    f.Kladr_Db = s.Dir.DirBaseDb + "Kladr_.fdb";
    f.KladrDb = s.Dir.DirBaseDb + "Kladr.fdb";
    f.OrdersDb = s.Dir.DirOrders + "Orders.fdb";
    f.VedanDb = s.Dir.BasePath + "Vedan/Vedan.fdb";
    f.PriceDb = s.Dir.BasePath + "Vedan/Price.fdb";
    f.ZaproDb = s.Dir.BasePath + "Zapro/Zapro.fdb";
    f.OrdersTMPDb = s.Dir.DirOrders + "TMP/OrdersTMP.fdb";
    f.OrdersTMP2Db = s.Dir.DirOrders + "TMP/OrdersTMP2.fdb";
    f.OrdersTMP3Db = s.Dir.DirOrders + "TMP/OrdersTMP3.fdb";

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
  } catch (const std::exception&) {
    ZapisLog(113);
    return false;
  }
}

}  // namespace tb
