#pragma once

// Country of a server from its name, for the flag shown beside it. Providers name servers either
// with a flag emoji in front or with a country written out, in English or Russian.

#include <QString>
#include <QStringView>

#include <optional>

namespace orvane {

// The name without a leading flag (two regional indicator symbols) and the white space after it;
// any other name unchanged.
QString stripLeadingFlag(QStringView name);

// Two upper-case Latin letters, or none. A leading flag gives the letters it stands for; else the
// first country whose name (English or Russian, any case) appears in the name, or whose code
// stands as a word, counts.
std::optional<QString> countryCodeFromName(QStringView name);

}  // namespace orvane
