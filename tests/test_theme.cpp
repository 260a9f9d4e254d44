/*
 * Tests apply_dark_theme on the running application. parse reads a style sheet into ordered rules,
 * normalising whitespace, comments and declaration spacing. expected_rules builds the expected
 * sheet from kExpected, fills in the option-dependent {placeholders}, and runs it through the same
 * parser, so only content can differ. Further tests check the application font, the underlying
 * widget style, how the accent colour is written and derived, and the palette in all three colour
 * groups. Every test calls apply_dark_theme itself, because the sheet and palette stay on the
 * shared application from earlier tests.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRegularExpression>
#include <QStyle>

#include "kelvora/appui/theme.h"

using kelvora::appui::apply_dark_theme;
using kelvora::appui::ThemeOptions;

namespace {

// The defaulted equality compares both lists in order, so a reordered selector or declaration
// counts as a mismatch.
struct Rule {
    QStringList selectors;
    QStringList declarations;  // "name: value", in order
    bool operator==(const Rule&) const = default;
};

// GoogleTest prints mismatched Rules in failure messages through this overload.
void PrintTo(const Rule& r, std::ostream* os) {
    *os << r.selectors.join(", ").toStdString() << " { " << r.declarations.join("; ").toStdString()
        << " }";
}

// Reads a style sheet into its rules; layout and comments carry no meaning.
std::vector<Rule> parse(QString sheet) {
    // The non-greedy match with dot-matches-all removes each comment on its own, including
    // comments that span lines.
    sheet.remove(QRegularExpression(QStringLiteral(R"(/\*.*?\*/)"),
                                    QRegularExpression::DotMatchesEverythingOption));
    std::vector<Rule> rules;
    // Each match is a run of selector text ending at "{", followed by a body containing no braces,
    // up to "}".
    static const QRegularExpression rx(QStringLiteral(R"(([^{}]+)\{([^{}]*)\})"));
    for (auto it = rx.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        Rule r;
        // simplified trims the ends and collapses inner whitespace, so "QComboBox,\n  QLineEdit"
        // yields "QComboBox" and "QLineEdit".
        for (const QString& s : m.captured(1).split(','))
            r.selectors << s.simplified();
        for (const QString& d : m.captured(2).split(';')) {
            const QString decl = d.simplified();
            // The empty piece after a final ";" is skipped.
            if (decl.isEmpty())
                continue;
            const auto colon = decl.indexOf(':');
            // The text is split at the first colon only, so "border-color:#fff" becomes
            // "border-color: #fff". A value that itself contains colons, such as the :hover part
            // of a selector, never reaches this line, because only declarations are split here.
            r.declarations << decl.left(colon).trimmed() + ": " + decl.mid(colon + 1).trimmed();
        }
        rules.push_back(r);
    }
    return rules;
}

// The sheet as the theme defines it; {names} stand for the option-dependent values.
const char* const kExpected[][2] = {
    {"QWidget", "background: #101215; color: #e6e9ef; font-size: {fs}"},
    {"QMainWindow::separator", "background: #1c1f24"},
    {"QStatusBar", "background: #101215; color: #9aa4b2; border-top: 1px solid #20252c"},
    {"QComboBox, QLineEdit, QTextEdit, QSpinBox, QDoubleSpinBox",
     "background: #14181d; border: 1px solid #2b3138; border-radius: {r}; padding: 6px 8px"},
    {"QComboBox:hover, QLineEdit:hover, QTextEdit:hover, QSpinBox:hover, QDoubleSpinBox:hover",
     "border-color: {accent}"},
    {"QPushButton",
     "background: #1E232A; border: 1px solid #2b3138; border-radius: {r}; padding: 6px 12px; "
     "font-weight: 600"},
    {"QPushButton:hover", "border-color: {accent}"},
    {"QPushButton:pressed", "background: #1a1f26"},
    {"QPushButton:checked", "background: {checked}; border-color: {accent}"},
    {"QPushButton:disabled", "color: #6b7380; border-color: #2b3138"},
    {"QCheckBox::indicator",
     "width: 18px; height: 18px; border-radius: 4px; border: 1px solid #2b3138; "
     "background: #14181d"},
    {"QCheckBox::indicator:hover", "border-color: {accent}"},
    {"QCheckBox::indicator:checked", "background: {accent}; border-color: {accent}"},
    {"QSlider", "min-height: 22px; min-width: 22px; padding: 0"},
    {"QSlider::groove:horizontal",
     "height: 8px; margin: 0; background: #222831; border-radius: 4px"},
    {"QSlider::sub-page:horizontal", "background: {soft}; border-radius: 4px"},
    {"QSlider::add-page:horizontal", "background: #222831; border-radius: 4px"},
    {"QSlider::handle:horizontal",
     "background: {accent}; border: 2px solid #0f1318; width: 14px; height: 14px; "
     "margin: -3px 0; border-radius: 7px"},
    {"QSlider::groove:horizontal:hover", "background: #2a3038"},
    {"QSlider::sub-page:horizontal:hover", "background: {soft_hover}"},
    {"QSlider::handle:horizontal:hover", "background: {hover}; border-color: {accent}"},
    {"QSlider::groove:vertical", "width: 8px; margin: 0; background: #222831; border-radius: 4px"},
    {"QSlider::sub-page:vertical", "background: {soft}; border-radius: 4px"},
    {"QSlider::add-page:vertical", "background: #222831; border-radius: 4px"},
    {"QSlider::handle:vertical",
     "background: {accent}; border: 2px solid #0f1318; width: 14px; height: 14px; "
     "margin: 0 -3px; border-radius: 7px"},
    {"QSlider::groove:vertical:hover", "background: #2a3038"},
    {"QSlider::sub-page:vertical:hover", "background: {soft_hover}"},
    {"QSlider::handle:vertical:hover", "background: {hover}; border-color: {accent}"},
    {"QScrollBar:vertical", "background: #14181d; width: 10px; margin: 0; border: none"},
    {"QScrollBar::handle:vertical", "background: #2b3138; border-radius: 5px; min-height: 30px"},
    {"QScrollBar::handle:vertical:hover", "background: #3a414b"},
    {"QFormLayout", "margin: 0"},
    {"QGroupBox", "border: 1px solid #232931; border-radius: {r}; margin-top: 12px; padding: 10px"},
    {"QGroupBox::title", "subcontrol-origin: margin; left: 10px; padding: 0 4px; color: #9aa4b2"},
    {"QLabel[sectionHeader=\"true\"]",
     "color: #9aa4b2; font-weight: 600; margin-top: 6px; margin-bottom: 2px"},
};

std::vector<Rule> expected_rules(const std::map<QString, QString>& values) {
    QString sheet;
    for (const auto& [selector, decls] : kExpected)
        sheet += QString::fromUtf8(selector) + " { " + QString::fromUtf8(decls) + " }\n";
    // Every occurrence of each placeholder is replaced, for example each {accent}.
    for (const auto& [name, value] : values)
        sheet.replace("{" + name + "}", value);
    return parse(sheet);
}

class Theme : public ::testing::Test {
  protected:
    // The application object is assumed to be a QApplication, created before the tests run.
    QApplication& app() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }
};

}  // namespace

TEST_F(Theme, StartOptionsGiveTheWholeSheet) {
    apply_dark_theme(app(), {.accent = "#4cc9f0", .font_family = "Inter", .font_size = 14});
    const auto rules = parse(app().styleSheet());
    // kExpected has 35 rows, one per rule.
    ASSERT_EQ(rules.size(), 35u);
    const auto expected = expected_rules({
        {"fs", "14px"},
        {"r", "8px"},
        {"accent", "#4cc9f0"},
        {"soft", "rgba(76,201,240,0.55)"},
        {"soft_hover", "rgba(76,201,240,0.7)"},
        {"checked", "rgba(76,201,240,0.2)"},
        {"hover", QColor("#4cc9f0").lighter(118).name()},
    });
    for (std::size_t i = 0; i < rules.size(); ++i)
        EXPECT_EQ(rules[i], expected[i]) << "rule " << i + 1;
    // {accent} occurs 10 times in kExpected: twice in the checked indicator rule and once in each
    // of eight other rules.
    EXPECT_EQ(app().styleSheet().count("#4cc9f0"), 10);

    EXPECT_EQ(QApplication::font().family(), "Inter");
    EXPECT_EQ(QApplication::font().pointSize(), 14);
}

TEST_F(Theme, WidgetStyleUnderTheSheetIsFusion) {
    apply_dark_theme(app());
    app().setStyleSheet(QString());  // the sheet wraps the style; without it the base shows
    EXPECT_EQ(QApplication::style()->name(), "fusion");
}

TEST_F(Theme, DefaultsAndOtherRadius) {
    apply_dark_theme(app());
    // The last declaration of the first rule, QWidget, is the font size, which defaults to 10px.
    EXPECT_EQ(parse(app().styleSheet())[0].declarations.last(), "font-size: 10px");
    EXPECT_EQ(QApplication::font().family(), "Segoe UI");
    EXPECT_EQ(QApplication::font().pointSize(), 10);

    apply_dark_theme(app(), {.radius = 5});
    const auto rules = parse(app().styleSheet());
    // Indices 3, 5 and 32 are the input-field, QPushButton and QGroupBox rules, each of which uses
    // {r}.
    for (int i : {3, 5, 32})
        EXPECT_TRUE(rules[i].declarations.contains("border-radius: 5px")) << i;
}

TEST_F(Theme, AccentTextIsKeptAsGivenWhileDerivedColoursAreParsed) {
    apply_dark_theme(app(), {.accent = "#4CC9F0"});
    const QString sheet = app().styleSheet();
    // The uppercase text appears in all 10 accent places, and no lowercase form is produced.
    EXPECT_EQ(sheet.count("#4CC9F0"), 10);
    EXPECT_EQ(sheet.count("#4cc9f0"), 0);
    EXPECT_TRUE(sheet.contains("rgba(76,201,240,0.55)"));
    // The derived colours come from the parsed colour, so they are written the way QColor writes
    // them, not copied from the given text.
    EXPECT_TRUE(sheet.contains(QColor("#4cc9f0").lighter(118).name()));

    apply_dark_theme(app(), {.accent = "#ff8000"});
    const auto rules = parse(app().styleSheet());
    // Rule 15 is QSlider::sub-page:horizontal ({soft}, alpha 0.55) and rule 8 is
    // QPushButton:checked ({checked}, alpha 0.2). 0xff8000 gives 255, 128, 0.
    EXPECT_EQ(rules[15].declarations[0], "background: rgba(255,128,0,0.55)");
    EXPECT_EQ(rules[8].declarations[0], "background: rgba(255,128,0,0.2)");
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor("#ff8000"));
}

TEST_F(Theme, PaletteHoldsForEveryGroup) {
    apply_dark_theme(app());
    const struct {
        QPalette::ColorRole role;
        const char* colour;
    } roles[] = {
        {QPalette::Window, "#101215"},      {QPalette::WindowText, "#E6E9EF"},
        {QPalette::Base, "#14181d"},        {QPalette::AlternateBase, "#1b2027"},
        {QPalette::ToolTipBase, "#1b2027"}, {QPalette::ToolTipText, "#E6E9EF"},
        {QPalette::Text, "#E6E9EF"},        {QPalette::Button, "#1b2027"},
        {QPalette::ButtonText, "#E6E9EF"},  {QPalette::BrightText, "#ffffff"},
        {QPalette::Highlight, "#4cc9f0"},   {QPalette::HighlightedText, "#101215"},
    };
    const QPalette pal = QApplication::palette();
    for (const auto& r : roles)
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            EXPECT_EQ(pal.color(group, r.role), QColor(r.colour)) << r.role << " group " << group;
}
