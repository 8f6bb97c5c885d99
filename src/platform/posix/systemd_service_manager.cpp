/*
 * Asks systemd over the system D-Bus for a service's state. LoadUnit gives the unit's object path;
 * that unit's LoadState and ActiveState are then read and mapped to the updater's codes. The small
 * holders release the bus, the reply and the error on every return.
 */
#include "platform/posix/systemd_service_manager.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <string>

namespace tb::platform {
namespace {

struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() { sd_bus_flush_close_unref(bus); }
};

struct Message {
  sd_bus_message* m = nullptr;
  ~Message() { sd_bus_message_unref(m); }
};

struct Error {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~Error() { sd_bus_error_free(&e); }
};

// An empty string on any failure to read the property, which MapUnitState turns into 0.
std::string UnitProperty(sd_bus* bus, const char* unitPath, const char* name) {
  Error error;
  char* value = nullptr;
  if (sd_bus_get_property_string(bus, "org.freedesktop.systemd1", unitPath,
                                 "org.freedesktop.systemd1.Unit", name, &error.e, &value) < 0) {
    return {};
  }
  std::string out = value ? value : "";
  std::free(value);
  return out;
}

}  // namespace

int MapUnitState(std::string_view loadState, std::string_view activeState) {
  // "not-found", "masked" or an unreadable LoadState all give 0 before ActiveState is looked at.
  if (loadState != "loaded") return 0;
  if (activeState == "active") return 1;
  if (activeState == "inactive" || activeState == "failed") return 9;
  if (activeState.empty()) return 0;
  return -1;
}

int SystemdServiceManager::GetServiceState(std::string_view machine, std::string_view service) {
  // Only this machine is reachable: an empty name, "." and "localhost" mean it, and any other name
  // gives 0.
  if (!machine.empty() && machine != "." && machine != "localhost") return 0;
  Bus bus;
  if (sd_bus_open_system(&bus.bus) < 0) return 0;
  const std::string unit = std::string(service) + ".service";
  Error error;
  Message reply;
  // LoadUnit answers for units that are installed but not loaded as well.
  if (sd_bus_call_method(bus.bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                         "org.freedesktop.systemd1.Manager", "LoadUnit", &error.e, &reply.m, "s",
                         unit.c_str()) < 0) {
    return 0;
  }
  const char* path = nullptr;
  if (sd_bus_message_read(reply.m, "o", &path) < 0 || !path) return 0;
  const std::string unitPath = path;
  return MapUnitState(UnitProperty(bus.bus, unitPath.c_str(), "LoadState"),
                      UnitProperty(bus.bus, unitPath.c_str(), "ActiveState"));
}

}  // namespace tb::platform
