#pragma once

#include <QtGlobal>

namespace orvane::l10n {

// The three word forms that a Russian noun takes after a count.
enum class RussianCountForm { one, few, many };

// Exactly 1 takes the singular (21 and 101 do not); otherwise the last digit 2, 3 or 4 takes
// "few" unless the last two digits are 10 to 19, and everything else "many". The digits are
// non-negative remainders, so -8 counts like 2.
RussianCountForm russianCountForm(qint64 n);

}  // namespace orvane::l10n
