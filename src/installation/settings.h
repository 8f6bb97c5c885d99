// The one process-wide settings record: filled once during start-up, only read
// afterwards. Every folder value ends with the path separator.
#pragma once

#include <cstdint>
#include <string>

namespace tb {

struct TAlias {
  std::string AliasVedan, AliasPrice, AliasBase, AliasOrders, AliasSystem, AliasZapro;
};

struct TTBDir {
  std::string DirBase, DirSuiteData, DirVersion, DirInfo, BasePath, DirOrders, DirBaseDb,
      DirProgram;
};

struct TTBFile {
  std::string LogFile, IniFile;
  std::string BaseDb, ConfigDb, CutvelDb, SystemDb, Kladr_Db, KladrDb, OrdersDb, VedanDb, PriceDb,
      ZaproDb, OrdersTMPDb, OrdersTMP2Db, OrdersTMP3Db, ServerOrdersDb;
};

struct TtbSetting {
  bool DispekMode = false;
  std::string InstallType;
  std::int32_t ErrorSubCode = 0;
  bool DiagnosticMode = false;
  std::string DbUserParam, DbPasswordParam;
  TAlias Alias;
  TTBDir Dir;
  TTBFile File;
  std::uint16_t StartYear = 0;
};

}  // namespace tb
