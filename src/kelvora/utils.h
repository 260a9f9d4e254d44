#pragma once

#include <QLabel>
#include <QSize>

namespace kelvora {

// QLabel that keeps a fixed aspect ratio (height follows width).
class AspectLabel : public QLabel {
    Q_OBJECT

  public:
    // Throws std::invalid_argument unless `aspect` is greater than zero.
    explicit AspectLabel(double aspect = 16.0 / 9.0, int min_width = 640,
                         QWidget* parent = nullptr);

    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

    double aspect;
};

}  // namespace kelvora
