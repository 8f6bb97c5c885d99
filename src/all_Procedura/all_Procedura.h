// The installation environment in one include: settings and registry values,
// event log, start-up checks, database catalogue, file removal.
#pragma once

#include "all_Procedura/catalogue.h"
#include "all_Procedura/checks.h"
#include "all_Procedura/env.h"
#include "all_Procedura/event_log.h"
#include "all_Procedura/install_settings.h"
#include "all_Procedura/remove_file.h"
