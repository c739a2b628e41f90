#pragma once

// Pasted JSON arrives with editor noise around it: a byte-order mark, trailing blank lines, or
// several documents pasted one after another with blank lines between them.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace orvane {

class JsonImportText {
  public:
    // Trimmed, with a byte-order mark after leading white space dropped as well.
    static QString normalize(QStringView text);
    // Whether the normalised text opens a JSON list or object; decides between JSON and links.
    static bool looksLikeJson(QStringView text);
    // The whole text when it parses, else the pieces between blank lines that open with "{" or
    // "[" when there are at least two of them, else the whole text. Pieces are not checked.
    static QStringList splitDocuments(QStringView text);
};

}  // namespace orvane
