#pragma once

// Pasted JSON on the add-server screen: one document or several separated by blank lines, each
// an Xray or sing-box document or a simple list of proxies as other tools export them (a list, or
// an object with a "servers" or "proxies" list) whose entries may be Xray or sing-box outbounds or
// plain SOCKS and HTTP descriptions.

#include "app/domain/entities/server_profile.h"

#include <QList>
#include <QStringView>

namespace orvane {

class JsonServersImportParser {
  public:
    // The servers of every document in order. Never throws and never logs; a document that does
    // not read gives nothing without hiding the servers of the others.
    static QList<ServerProfile> parse(QStringView text);
};

}  // namespace orvane
