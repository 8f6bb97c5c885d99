// The suite's databases, server aliases and connection parameters, all
// derived from the installation's folders and its installation number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tb {

// The database password of an installation: n*n*n in 32-bit arithmetic,
// eight upper-case hexadecimal digits.
std::string DbPassword(std::int32_t installationNumber);

// Fills BasePath, DirOrders, DirBaseDb, the database paths, DbUserParam,
// DbPasswordParam, the aliases and IniFile of env().Setting. On an error (a
// BasePath712 that is no string) it logs event 113, shows
// "Нарушена конфигурация" with what failed, and returns false.
bool BuildCatalogue();

// Whether a database of the chain (Base, Config, Orders, Vedan, Price, Zapro,
// Cutvel, System) is a file under the base folder `basePath` as the catalogue
// lays them out. An empty folder holds none.
bool AnyChainDatabaseIn(const std::string& basePath);

// "Установка невозможна" and the folder that holds no database (in Dispek
// mode: that it comes from BasePath712, or that the value is missing).
std::string NoDatabaseMessage(const std::string& basePath);

// The start-up's look for the installation's databases, made right after the
// environment check, before anything is created or logged: a folder without
// a single database of the suite (a wrong DirBase, "/", a drive that is not
// connected, Dispek mode without BasePath712) is no installation to upgrade
// or to make folders in. Shows NoDatabaseMessage and returns false then. A
// BasePath712 that cannot be read is left to BuildCatalogue (event 113).
bool CheckDatabasesPresent();

// The installation's data folder as the catalogue will take it (the Dispek
// value BasePath712, else the suite's data folder), before the catalogue is
// built; nullopt when BasePath712 cannot be read (the catalogue then refuses
// the installation, event 113).
std::optional<std::string> DatabaseFolder();

}  // namespace tb
