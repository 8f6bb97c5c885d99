#include "migration/left_behind.h"

#include "installation/env.h"
#include "migration/data_module.h"

namespace tb {

std::optional<LeftBehindDatabase> FindDatabaseLeftBehind(int level) {
  const auto& f = env().Setting.File;
  const std::string* databases[] = {
      &f.BaseDb,  &f.ConfigDb, &f.OrdersDb, ServerOrdersUsed() ? &f.ServerOrdersDb : nullptr,
      &f.VedanDb, &f.PriceDb,  &f.ZaproDb,  &f.CutvelDb,
      &f.SystemDb};
  TDM1 dm;
  for (const std::string* path : databases) {
    if (!path || path->empty() || !env().Files->FileExists(*path)) continue;
    if (!dm.OpenDataBase(*path)) return LeftBehindDatabase{*path, false, -1};
    const int found = dm.control_Version();
    dm.CloseDataBase();
    if (found < level) return LeftBehindDatabase{*path, true, found};
  }
  return std::nullopt;
}

}  // namespace tb
