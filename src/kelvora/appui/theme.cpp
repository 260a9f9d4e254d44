/*
 * Sets the dark look for the whole application in three layers: the Fusion style, a dark palette
 * with the accent as highlight, and an application-wide style sheet. The sheet is assembled as
 * text, one rule per selector. Its accent shades are derived from the accent colour: translucent
 * rgba variants at fixed alphas and a lightened hover colour. The sheet is applied last, so its
 * colours override the palette for the widgets it matches.
 */
#include "kelvora/appui/theme.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>

#include "kelvora/core/value_text.h"

namespace kelvora::appui {
namespace {

// "rgba(76,201,240,0.55)": components as integers, the alpha in its shortest form.
QString rgba(const QColor& c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::fromStdString(text::show(alpha)));
}

// Rules are appended in call order. In Qt style sheets a later rule of equal specificity wins, so
// each state rule (:hover, :checked) is placed after its base rule.
class Sheet {
  public:
    void rule(const QString& selector, const QString& declarations) {
        _text += selector + QStringLiteral(" { ") + declarations + QStringLiteral(" }\n");
    }
    const QString& text() const { return _text; }

  private:
    QString _text;
};

// For example, px(14) gives "14px".
QString px(int v) {
    return QString::number(v) + QStringLiteral("px");
}

QString style_sheet(const ThemeOptions& o, const QColor& text, const QColor& muted,
                    const QColor& hl) {
    // The accent goes into the sheet as the caller's string. The translucent and hover shades come
    // from the parsed colour hl instead.
    const QString accent = o.accent;
    const QString accent_soft = rgba(hl, 0.55);
    const QString accent_soft_hover = rgba(hl, 0.7);
    const QString accent_checked_bg = rgba(hl, 0.2);
    // lighter(118) returns a colour 18 % brighter, used for the slider handle under the pointer.
    const QString accent_hover_color = hl.lighter(118).name();
    const QString radius = px(o.radius);
    const QString text_c = text.name();
    const QString muted_c = muted.name();

    Sheet s;
    // The QWidget selector matches every widget, so all of them get the dark background and text
    // colour. The size from the options is written as pixels: font_size 14 becomes "font-size:
    // 14px".
    s.rule("QWidget",
           "background: #101215; color: " + text_c + "; font-size: " + px(o.font_size) + ";");
    s.rule("QMainWindow::separator", "background: #1c1f24;");
    s.rule("QStatusBar",
           "background: #101215; color: " + muted_c + "; border-top: 1px solid #20252c;");
    s.rule("QComboBox, QLineEdit, QTextEdit, QSpinBox, QDoubleSpinBox",
           "background: #14181d; border: 1px solid #2b3138; border-radius: " + radius +
               "; padding: 6px 8px;");
    s.rule(
        "QComboBox:hover, QLineEdit:hover, QTextEdit:hover, QSpinBox:hover, "
        "QDoubleSpinBox:hover",
        "border-color: " + accent + ";");
    s.rule("QPushButton", "background: #1E232A; border: 1px solid #2b3138; border-radius: " +
                              radius + "; padding: 6px 12px; font-weight: 600;");
    s.rule("QPushButton:hover", "border-color: " + accent + ";");
    s.rule("QPushButton:pressed", "background: #1a1f26;");
    // A checked button shows the accent at 0.2 alpha over the dark background, with a fully opaque
    // accent border.
    s.rule("QPushButton:checked",
           "background: " + accent_checked_bg + "; border-color: " + accent + ";");
    s.rule("QPushButton:disabled", "color: #6b7380; border-color: #2b3138;");
    s.rule("QCheckBox::indicator",
           "width: 18px; height: 18px; border-radius: 4px; border: 1px solid #2b3138; "
           "background: #14181d;");
    s.rule("QCheckBox::indicator:hover", "border-color: " + accent + ";");
    s.rule("QCheckBox::indicator:checked",
           "background: " + accent + "; border-color: " + accent + ";");
    s.rule("QSlider", "min-height: 22px; min-width: 22px; padding: 0;");
    // Grooves without margin span the whole slider, so the handle reaches both ends; the
    // 14-px handle sits centred on the 8-px groove by a -3 px margin across it.
    for (const char* dir : {"horizontal", "vertical"}) {
        const QString d = QString::fromLatin1(dir);
        const bool horizontal = d == QLatin1String("horizontal");
        s.rule("QSlider::groove:" + d, QString(horizontal ? "height" : "width") +
                                           ": 8px; margin: 0; background: #222831; "
                                           "border-radius: 4px;");
        s.rule("QSlider::sub-page:" + d, "background: " + accent_soft + "; border-radius: 4px;");
        s.rule("QSlider::add-page:" + d, "background: #222831; border-radius: 4px;");
        s.rule("QSlider::handle:" + d,
               "background: " + accent +
                   "; border: 2px solid #0f1318; width: 14px; height: 14px; margin: " +
                   (horizontal ? "-3px 0" : "0 -3px") + "; border-radius: 7px;");
        // The hover variants are emitted after the base groove, sub-page and handle rules of the
        // same orientation, so they take precedence.
        s.rule("QSlider::groove:" + d + ":hover", "background: #2a3038;");
        s.rule("QSlider::sub-page:" + d + ":hover", "background: " + accent_soft_hover + ";");
        s.rule("QSlider::handle:" + d + ":hover",
               "background: " + accent_hover_color + "; border-color: " + accent + ";");
    }
    s.rule("QScrollBar:vertical", "background: #14181d; width: 10px; margin: 0; border: none;");
    s.rule("QScrollBar::handle:vertical",
           "background: #2b3138; border-radius: 5px; min-height: 30px;");
    s.rule("QScrollBar::handle:vertical:hover", "background: #3a414b;");
    s.rule("QFormLayout", "margin: 0;");
    s.rule("QGroupBox", "border: 1px solid #232931; border-radius: " + radius +
                            "; margin-top: 12px; padding: 10px;");
    s.rule("QGroupBox::title",
           "subcontrol-origin: margin; left: 10px; padding: 0 4px; color: " + muted_c + ";");
    // This matches only labels whose dynamic property sectionHeader is set to true; other labels
    // keep the QWidget colours.
    s.rule("QLabel[sectionHeader=\"true\"]", "color: " + muted_c +
                                                 "; font-weight: 600; margin-top: 6px; "
                                                 "margin-bottom: 2px;");
    return s.text();
}

}  // namespace

void apply_dark_theme(QApplication& app, const ThemeOptions& options) {
    // Fusion draws from the application palette on every platform, so the colours set below take
    // effect whatever the native style is.
    QApplication::setStyle(QStringLiteral("Fusion"));

    const QColor bg = QColor::fromRgb(kThemeBackground);
    const QColor base(QStringLiteral("#14181d"));
    const QColor pane(QStringLiteral("#1b2027"));
    const QColor text = QColor::fromRgb(kThemeText);
    const QColor muted(QStringLiteral("#9aa4b2"));
    const QColor hl(options.accent);

    // setColor without a group sets every group alike: disabled widgets keep the same colours.
    QPalette pal;
    pal.setColor(QPalette::Window, bg);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::AlternateBase, pane);
    pal.setColor(QPalette::ToolTipBase, pane);
    pal.setColor(QPalette::ToolTipText, text);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Button, pane);
    pal.setColor(QPalette::ButtonText, text);
    pal.setColor(QPalette::BrightText, QColor(QStringLiteral("#ffffff")));
    pal.setColor(QPalette::Highlight, hl);
    pal.setColor(QPalette::HighlightedText, QColor(QStringLiteral("#101215")));
    QApplication::setPalette(pal);

    // QFont takes this size in points, while the sheet's QWidget rule uses the same number as
    // pixels.
    QApplication::setFont(QFont(options.font_family, options.font_size));

    // The sheet is passed the same text, muted and highlight colours as the palette, so the
    // palette and the styled widgets match.
    app.setStyleSheet(style_sheet(options, text, muted, hl));
}

}  // namespace kelvora::appui
