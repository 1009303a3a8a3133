// The updater's test build of the shell (`talvenquirrel_updater_testbuild`):
// the same program as `talvenquirrel`, plus what end-to-end tests of the
// update path need and the shipped program must never take from outside:
//
//   TALVENQUIRREL_TESTBUILD_FEED_URL         https://<host>/<path>: the feed; <host> becomes the release host
//   TALVENQUIRREL_TESTBUILD_PUBKEY           Base64 of a minisign public-key file
//   TALVENQUIRREL_TESTBUILD_CA_FILE          trust anchors (PEM) for the release server
//   TALVENQUIRREL_TESTBUILD_RELEASE_ADDRESS  <loopback address>:<port> where the release host's port 443 is reached
//   TALVENQUIRREL_TESTBUILD_PAGE_SCRIPT      a file holding a function body, called once in a page ...
//   TALVENQUIRREL_TESTBUILD_PAGE_WINDOW      ... of each of these windows (labels separated by commas;
//                                            "popup-update" when unset), once it has loaded
//
// Each variable is optional; a malformed one ends the program at start with
// code 101 and a line on standard error.
#pragma once

#include "run.hpp"

namespace tq_testbuild {

shell::RunAdditions additions_from_environment();

}  // namespace tq_testbuild
