#pragma once
// Start-up: wires the window shell together and runs it.
#include "shell.h"

namespace tw {

// Registers the updater plug-in with the application being set up.
Status setup_hook(shell::ShellApp& app);

// The body of the context-building thread: stores the generated context in *out.
void context_thread_main(AppContext* out);

// The main body; returns only when the event loop ends, with its exit code.
int run();

}  // namespace tw
