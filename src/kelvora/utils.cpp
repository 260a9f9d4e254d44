#include "kelvora/utils.h"

#include <algorithm>
#include <stdexcept>

#include <QSizePolicy>

namespace kelvora {

AspectLabel::AspectLabel(double aspect, int min_width, QWidget* parent)
    : QLabel(parent), aspect(aspect) {
    // A zero (or negative, or NaN) ratio would divide by zero or give negative heights.
    if (!(aspect > 0.0))
        throw std::invalid_argument("AspectLabel: aspect must be greater than zero");
    setMinimumSize(min_width, static_cast<int>(min_width / aspect));
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    policy.setVerticalPolicy(QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool AspectLabel::hasHeightForWidth() const {
    return true;
}

int AspectLabel::heightForWidth(int w) const {
    // Truncates toward zero: 700 at 16:9 is 393.75, which gives 393.
    return static_cast<int>(w / aspect);
}

QSize AspectLabel::sizeHint() const {
    const int w = std::max(minimumWidth(), 640);
    return {w, heightForWidth(w)};
}

}  // namespace kelvora
