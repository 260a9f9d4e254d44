/*
 * Holds the error text given at construction. Each paint fills the whole widget with the theme
 * background, then draws the text in the theme colour, top-left aligned and wrapped inside a
 * 14-pixel margin.
 */
#include "kelvora/windows/panel_error_view.h"

#include <utility>

#include <QPainter>
#include <QTextOption>

#include "kelvora/appui/theme.h"

namespace kelvora::windows {
namespace {

constexpr int kMargin = 14;

}  // namespace

PanelErrorView::PanelErrorView(QString text, QWidget* parent)
    : QWidget(parent), _text(std::move(text)) {
    setObjectName(QStringLiteral("panelError"));
    // paintEvent covers every pixel itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PanelErrorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(appui::kThemeBackground));
    p.setPen(QColor::fromRgb(appui::kThemeText));
    p.setFont(font());
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    p.drawText(QRectF(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin)), _text, option);
}

}  // namespace kelvora::windows
