#pragma once

// The options of every command that calls the maker's hosts: `--web URL` and `--api URL` replace
// the hosts of the build, `--ca FILE` adds the authorities in FILE (PEM) to the system's, so that
// the command can be pointed at a fake on loopback. Certificates are checked either way.

#include "app/core/network/maker_hosts.h"

#include <QStringList>

namespace orvane::tool {

// Removes the options from args. A name without its value sets `bad`; a URL that is not a bare
// http(s) host, or a FILE that holds no certificate, throws FormatError.
MakerHosts takeMakerHostOptions(QStringList& args, bool& bad);

}  // namespace orvane::tool
