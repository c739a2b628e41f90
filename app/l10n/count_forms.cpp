#include "app/l10n/count_forms.h"

namespace orvane::l10n {

RussianCountForm russianCountForm(qint64 n) {
    if (n == 1) {
        return RussianCountForm::one;
    }
    // C++ remainders keep the sign of n; shift them into 0..9 and 0..99.
    const qint64 a = (n % 10 + 10) % 10;
    const qint64 b = (n % 100 + 100) % 100;
    if (a >= 2 && a <= 4 && !(b >= 10 && b <= 19)) {
        return RussianCountForm::few;
    }
    return RussianCountForm::many;
}

}  // namespace orvane::l10n
