// The inside of TDM1, shared by the files that implement its methods.
#pragma once

#include <string>

#include "dm_ServicePack/dm1.h"
#include "firebird/firebird.h"

namespace tb {

struct TDM1::Impl {
  fb::Credentials credentials;  // from the connection lines
  std::string databaseName;     // the path given to OpenDataBase
  // Declared after the attachment so that they end before it.
  fb::Attachment database;
  fb::Transaction trRead;
  fb::Transaction trWrite;
};

// Upper-cases the letters a to z and nothing else.
std::string UpperAZ(std::string text);

// The first field of the first row; null when there is none.
SqlValue FirstField(const std::vector<SqlRow>& rows);

}  // namespace tb
