// A client library of our own with the official one's entry points, for the
// loader's tests: the wrapper calls it through the headers' tables exactly as
// it calls the official library, so a wrong calling convention or table
// layout shows here. It answers only the version query; the version is the
// build's (STAND_IN_CLIENT_VERSION, major << 8 | minor). Built without
// STAND_IN_MASTER it is a library older than 3.0: no master interface.
#include "fbclient/api.h"

#define STAND_IN_EXPORT extern "C" __declspec(dllexport)

STAND_IN_EXPORT ISC_LONG isc_sqlcode(const ISC_STATUS*) {
  return -901;
}

STAND_IN_EXPORT void fb_sqlstate(char* state, const ISC_STATUS*) {
  const char answer[] = "HY000";
  for (unsigned i = 0; i < sizeof answer; ++i) state[i] = answer[i];
}

#ifdef STAND_IN_MASTER
namespace {

namespace fbi = ::Firebird;
using Status = fbi::CheckStatusWrapper;

class Util final : public fbi::IUtilImpl<Util, Status> {
 public:
  unsigned getClientVersion() override { return STAND_IN_CLIENT_VERSION; }

  // The rest is never called by the loader.
  void getFbVersion(Status*, fbi::IAttachment*, fbi::IVersionCallback*) override {}
  void loadBlob(Status*, ISC_QUAD*, fbi::IAttachment*, fbi::ITransaction*, const char*,
                FB_BOOLEAN) override {}
  void dumpBlob(Status*, ISC_QUAD*, fbi::IAttachment*, fbi::ITransaction*, const char*,
                FB_BOOLEAN) override {}
  void getPerfCounters(Status*, fbi::IAttachment*, const char*, ISC_INT64*) override {}
  fbi::IAttachment* executeCreateDatabase(Status*, unsigned, const char*, unsigned,
                                          FB_BOOLEAN*) override {
    return nullptr;
  }
  void decodeDate(ISC_DATE, unsigned*, unsigned*, unsigned*) override {}
  void decodeTime(ISC_TIME, unsigned*, unsigned*, unsigned*, unsigned*) override {}
  ISC_DATE encodeDate(unsigned, unsigned, unsigned) override { return 0; }
  ISC_TIME encodeTime(unsigned, unsigned, unsigned, unsigned) override { return 0; }
  unsigned formatStatus(char*, unsigned, fbi::IStatus*) override { return 0; }
  fbi::IXpbBuilder* getXpbBuilder(Status*, unsigned, const unsigned char*, unsigned) override {
    return nullptr;
  }
  unsigned setOffsets(Status*, fbi::IMessageMetadata*, fbi::IOffsetsCallback*) override {
    return 0;
  }
};

class Master final : public fbi::IMasterImpl<Master, Status> {
 public:
  fbi::IUtil* getUtilInterface() override { return &util_; }

  // The rest is never called by the loader.
  fbi::IStatus* getStatus() override { return nullptr; }
  fbi::IProvider* getDispatcher() override { return nullptr; }
  fbi::IPluginManager* getPluginManager() override { return nullptr; }
  fbi::ITimerControl* getTimerControl() override { return nullptr; }
  fbi::IDtc* getDtc() override { return nullptr; }
  fbi::IAttachment* registerAttachment(fbi::IProvider*, fbi::IAttachment*) override {
    return nullptr;
  }
  fbi::ITransaction* registerTransaction(fbi::IAttachment*, fbi::ITransaction*) override {
    return nullptr;
  }
  fbi::IMetadataBuilder* getMetadataBuilder(Status*, unsigned) override { return nullptr; }
  int serverMode(int) override { return 0; }
  fbi::IConfigManager* getConfigManager() override { return nullptr; }
  FB_BOOLEAN getProcessExiting() override { return false; }

 private:
  Util util_;
};

}  // namespace

STAND_IN_EXPORT Firebird::IMaster* fb_get_master_interface() {
  static Master master;
  return &master;
}
#endif
