#pragma once

// Pasted JSON on the add-server screen: one document or several separated by blank lines, each
// an Xray or sing-box document or a simple list of proxies as other tools export them (a list, or
// an object with a "servers" or "proxies" list) whose entries may be Xray or sing-box outbounds or
// plain SOCKS and HTTP descriptions.

#include "app/core/parsers/server_limit.h"
#include "app/domain/entities/server_profile.h"

#include <QList>
#include <QStringView>

namespace orvane {

class JsonServersImportParser {
  public:
    // The servers of every document in order. Never logs; a document that does not read gives
    // nothing without hiding the servers of the others. Throws TooManyServersError only, when
    // the documents together hold more servers than one import may.
    static QList<ServerProfile> parse(QStringView text);
    // The same, counting against a budget the caller may share with other readers of one paste.
    static QList<ServerProfile> parse(QStringView text, ServerBudget& budget);
};

}  // namespace orvane
