#pragma once

// The pump of the run's platform runtime after a command's work (and before the program's
// first statement): a program that must end ends here, quietly, through the runtime's one
// exception, which the runner takes as an orderly end.
void pump_or_end();
