// The installation environment in one include: settings and registry values,
// event log, start-up checks, database catalogue.
#pragma once

#include "installation/catalogue.h"
#include "installation/checks.h"
#include "installation/env.h"
#include "installation/event_log.h"
#include "installation/install_settings.h"
#include "installation/run_lock.h"
