// The updater without windows: the start-up checks (no screen check, no
// self-relocation, no splash), the wizard's first page printed, the
// installation run with its report on the terminal.
#pragma once

#include <string>

#include "run/installation_run.h"

namespace tb {

class TerminalUi;

// env() holds the start-up values and the real platform services, with ui as
// its user interface. Returns the exit code: installed (0); not installed (1),
// also when the installation has no database at all; refused (2).
int RunUnattended(TerminalUi& ui);

// --verify: reads the installation's settings and checks each database
// against what the update makes of it, printing the outcome. Writes nothing:
// no database, no file, no log line. 0 when every database agrees, 1 when
// one differs or none is found, 2 when the installation cannot be read.
int RunVerifyOnly(TerminalUi& ui);

// --restore-backup: puts every database of a complete backup set back (the
// latest, or the set in `folder`), under the run lock and with no one else
// attached, and prints what it did. 0 restored; 1 a restore failed with some
// databases replaced, or with an unforeseen error; 2 refused with nothing
// replaced (no complete set, a set of another installation or that does not
// match its files, the lock taken, others attached, a restored database that
// does not match what its backup recorded, the installation not readable).
int RunRestoreBackup(TerminalUi& ui, const std::string& folder);

// --plan: what a run would do, printed (as one JSON object with `json`)
// without a change: no database, no file, no registry value, no log line.
// 0 when a run could go ahead, 2 when it would be refused.
int RunPlan(TerminalUi& ui, bool json);

}  // namespace tb
