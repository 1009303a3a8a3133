// talvenquirrel: the desktop shell.
#include "build_app_context.hpp"
#include "run.hpp"

int main() { shell::run(&build_app_context); }
