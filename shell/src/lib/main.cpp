// talvenquirrel: the desktop shell.
#include "build_app_context.hpp"
#include "run.hpp"

#ifdef TQ_UPDATER_TESTBUILD
// The updater's test build only: release feed, signature key and trust
// anchors for a loopback release server, and a page script, from the
// environment. The shipped program is built without this.
#include "updater_testbuild.hpp"

int main() { shell::run(&build_app_context, tq_testbuild::additions_from_environment()); }
#else
int main() { shell::run(&build_app_context); }
#endif
