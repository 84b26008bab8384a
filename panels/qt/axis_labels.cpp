#include "panels/qt/axis_labels.h"

#include <algorithm>
#include <cmath>

namespace tk::qtfe {

QString ExponentFormat(double ratio, int extra, int least) {
    const double digits = std::ceil(std::log10(ratio)) + extra;
    // Compared as a double: a range of no width gives an infinite ratio.
    const int n = digits >= least ? static_cast<int>(std::min(digits, 17.0)) : least;
    return QStringLiteral("%.%1g").arg(n);
}

double NiceStep(double span) {
    const double raw = span > 0 ? span / 5.0 : 1.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    return (n < 1.5 ? 1.0 : n < 3.0 ? 2.0 : n < 7.0 ? 5.0 : 10.0) * magnitude;
}

QString SegmentLabelFormat(double lo, double hi, int segments) {
    const double span = hi - lo;
    if (!(span > 0) || !std::isfinite(span) || segments < 1) return QStringLiteral("%.2f");
    const double step = span / segments;
    const double magnitude = std::max(std::abs(lo), std::abs(hi));
    if (magnitude >= 1e7 || magnitude < 1e-4) return ExponentFormat(magnitude / step, 1, 2);
    // A label is exact when rounding moves it by less than a thousandth of a step.
    const int apart = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    for (int decimals = apart; decimals <= apart + 2; ++decimals) {
        const double unit = std::pow(10.0, decimals);
        bool exact = true;
        for (int k = 0; k <= segments && exact; ++k) {
            const double v = lo + k * step;
            exact = std::abs(std::round(v * unit) / unit - v) <= step * 1e-3;
        }
        if (exact) return QStringLiteral("%.%1f").arg(decimals);
    }
    return QStringLiteral("%.%1f").arg(apart + 1);
}

}  // namespace tk::qtfe
