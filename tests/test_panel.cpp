/*
 * Tests for the control panel, loaded as the window hosts it: a QQuickWidget whose QML gets the
 * QmlBridge as Backend plus the initial camera and performance settings. Clicks go through real
 * mouse events at mapped scene positions. CommandSpies records every command signal the bridge
 * emits, so each test can check that a control fires its own signal and no other. Telemetry is
 * pushed in by emitting the bridge's telemetry signal, and the readouts are checked through the
 * text of items found by objectName. The last test grabs the framebuffer to count trace-coloured
 * pixels and saves pictures to the test output directory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

#include "kelvora/appui/bridge.h"
#include "kelvora/appui/theme.h"
#include "kelvora/paths.h"
#include "kelvora/workers/metrics_record.h"

using kelvora::appui::QmlBridge;

namespace {

// Three entries, so camItem1 and index 2 exist in the tests that use them.
const QStringList kCameras = {"Integrated Camera  [#0]", "OBS Virtual Camera (virtual)  [#1]",
                              "USB Camera  [#2]"};

// Builds one telemetry record as a QVariantMap with the keys the panel reads. A null QVariant for
// cycle_text stands for no completed half-stroke.
QVariant record(double pos, double move, double speed, double rate, int cycles, int lost,
                const QVariant& cycle_text, const QString& status, bool visible) {
    return QVariantMap{{"rate", rate},     {"pos", pos},       {"speed", speed},
                       {"move", move},     {"cycles", cycles}, {"cycle_text", cycle_text},
                       {"status", status}, {"lost", lost},     {"visible", visible}};
}

// Depth-first search by objectName that returns the first match in pre-order; a null start gives
// null.
QQuickItem* find_item(QQuickItem* from, const QString& name) {
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* hit = find_item(child, name))
            return hit;
    return nullptr;
}

// Every command signal of the bridge, spied on at once: a control must fire exactly its own.
class CommandSpies {
  public:
    // One spy per command signal, all attached before the panel is loaded.
    explicit CommandSpies(QmlBridge* b) {
        _spies.emplace("sigSeek", std::make_unique<QSignalSpy>(b, &QmlBridge::sigSeek));
        _spies.emplace("sigTogglePlay", std::make_unique<QSignalSpy>(b, &QmlBridge::sigTogglePlay));
        _spies.emplace("sigSetGain", std::make_unique<QSignalSpy>(b, &QmlBridge::sigSetGain));
        _spies.emplace("sigTogglePerf", std::make_unique<QSignalSpy>(b, &QmlBridge::sigTogglePerf));
        _spies.emplace("sigToggleCamera",
                       std::make_unique<QSignalSpy>(b, &QmlBridge::sigToggleCamera));
        _spies.emplace("sigSelectCamera",
                       std::make_unique<QSignalSpy>(b, &QmlBridge::sigSelectCamera));
        _spies.emplace("sigZero", std::make_unique<QSignalSpy>(b, &QmlBridge::sigZero));
        _spies.emplace("sigResetCycles",
                       std::make_unique<QSignalSpy>(b, &QmlBridge::sigResetCycles));
    }
    // The names of the signals emitted since the last call, with their arguments.
    std::vector<std::pair<std::string, QVariantList>> take() {
        // The map is ordered by name, so take() groups calls by signal name in alphabetical order,
        // not in emission order. Each spy is cleared, so the next take() sees only newer calls.
        std::vector<std::pair<std::string, QVariantList>> out;
        for (auto& [name, spy] : _spies) {
            for (const QVariantList& args : *spy)
                out.emplace_back(name, args);
            spy->clear();
        }
        return out;
    }

  private:
    // Held through unique_ptr because QSignalSpy is a QObject and cannot be copied or moved into
    // the map.
    std::map<std::string, std::unique_ptr<QSignalSpy>> _spies;
};

// The panel as the window hosts it: a QQuickWidget with the four context properties, the
// camera selector's list set after loading, and the program's font and theme.
class Panel : public ::testing::Test {
  protected:
    void load(bool show_perf_initial = false) {
        // Static, so the font is added once per process however many tests load the panel; a
        // negative id means the font failed to load.
        static const bool font_ok = QFontDatabase::addApplicationFont(kelvora::FONT_PATH) >= 0;
        ASSERT_TRUE(font_ok) << kelvora::FONT_PATH.toStdString();
        // qobject_cast needs the running application to be a QApplication. The accent set here,
        // #4cc9f0, is the position colour the trace test looks for.
        kelvora::appui::apply_dark_theme(
            *qobject_cast<QApplication*>(QCoreApplication::instance()),
            {.accent = "#4cc9f0", .font_family = "Inter", .font_size = 14});

        view = std::make_unique<QQuickWidget>();
        bridge = std::make_unique<QmlBridge>();
        // Connected before setSource so that warnings raised while loading are also kept; TearDown
        // reports each one as a failure.
        QObject::connect(view->engine(), &QQmlEngine::warnings,
                         [this](const QList<QQmlError>& w) { warnings += w; });
        view->setResizeMode(QQuickWidget::SizeRootObjectToView);
        // The context properties must exist before setSource, since the QML reads them while it
        // loads.
        QQmlContext* ctx = view->rootContext();
        // QVariant throughout: a bare 0 or false would pick the QObject* overload.
        ctx->setContextProperty("Backend", bridge.get());
        ctx->setContextProperty("ShowPerfInitial", QVariant(show_perf_initial));
        ctx->setContextProperty("CameraList", QVariant(kCameras));
        ctx->setContextProperty("CameraIndex", QVariant(0));
        // The spies are attached before loading, so any command fired during setup shows up in the
        // first take().
        spies = std::make_unique<CommandSpies>(bridge.get());
        view->setSource(QUrl::fromLocalFile(kelvora::QML_PANEL_PATH));
        ASSERT_EQ(view->status(), QQuickWidget::Ready);
        for (const auto& e : view->errors())
            ADD_FAILURE() << e.toString().toStdString();
        root = view->rootObject();
        ASSERT_NE(root, nullptr);
        // The widget takes the panel's implicit size, which the first test measures against.
        view->resize(root->implicitWidth(), root->implicitHeight());
        view->show();
        // Waits until the window is on screen, so that clicks reach it and framebuffer grabs have
        // content.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Runs after each test body, so a QML warning fails the test even when every check passed.
    void TearDown() override {
        for (const auto& w : warnings)
            ADD_FAILURE() << "QML: " << w.toString().toStdString();
    }

    QQuickItem* item(const char* name) {
        // Searches from the window's content item, which also finds the items of the opened camera
        // list.
        QQuickItem* it = find_item(view->quickWindow()->contentItem(), name);
        // EXPECT rather than ASSERT: a missing item fails the test, but the caller still gets null
        // back.
        EXPECT_NE(it, nullptr) << name;
        return it;
    }

    void click(QQuickItem* it, double fx = 0.5, double fy = 0.5) {
        ASSERT_NE(it, nullptr);
        // fx and fy are fractions of the item's size, so the defaults click its centre and fx 0.4
        // clicks 40% of the way along a slider.
        const QPointF p = it->mapToScene({it->width() * fx, it->height() * fy});
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, p.toPoint());
        // Lets the click's signals and bindings settle before the caller checks them.
        QCoreApplication::processEvents();
    }

    QString text(const char* name) {
        QQuickItem* it = item(name);
        return it ? it->property("text").toString() : QString();
    }

    void feed(const QVariant& r) {
        // Emits the bridge's telemetry signal as the window would, then processes events so the
        // readouts have updated before the checks.
        emit bridge->telemetry(r);
        QCoreApplication::processEvents();
    }

    QImage grab_item(const char* name) {
        QQuickItem* it = item(name);
        // Grabs the whole view and crops the item's scene rectangle scaled by the device pixel
        // ratio. At ratio 2, a 100 x 50 item at (10, 20) becomes the 200 x 100 block at (20, 40).
        const QImage all = view->grabFramebuffer();
        if (!it)
            return {};
        const QRectF r = it->mapRectToScene({0, 0, it->width(), it->height()});
        const qreal dpr = all.devicePixelRatio();
        return all.copy(QRectF(r.topLeft() * dpr, r.size() * dpr).toRect());
    }

    void save(const QImage& img, const QString& file) {
        // Creates the output directory when it is missing; save fails the test if writing the file
        // fails.
        QDir().mkpath(KELVORA_TEST_OUTPUT_DIR);
        EXPECT_TRUE(img.save(QDir(KELVORA_TEST_OUTPUT_DIR).filePath(file)));
    }

    std::unique_ptr<QQuickWidget> view;
    std::unique_ptr<QmlBridge> bridge;
    std::unique_ptr<CommandSpies> spies;
    QQuickItem* root = nullptr;
    QList<QQmlError> warnings;
};

using Emitted = std::vector<std::pair<std::string, QVariantList>>;

// Counts pixels whose red, green and blue each lie within tolerance of c.
int count_near(const QImage& img, QColor c, int tolerance) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            n += std::abs(p.red() - c.red()) <= tolerance &&
                 std::abs(p.green() - c.green()) <= tolerance &&
                 std::abs(p.blue() - c.blue()) <= tolerance;
        }
    return n;
}

}  // namespace

TEST_F(Panel, LoadsCleanlyAndTakesTheWindowsCameraList) {
    ASSERT_NO_FATAL_FAILURE(load());
    // The panel's own width stays between 360 and 400 px.
    EXPECT_GE(root->implicitWidth(), 360);
    EXPECT_LE(root->implicitWidth(), 400);

    // What the window does after loading: find camCombo and set its list and selection.
    QObject* combo = root->findChild<QObject*>("camCombo");
    ASSERT_NE(combo, nullptr);
    const QStringList labels = {"Camera 0"};
    // setProperty returns true only when the QML combo has the property and accepts the value.
    EXPECT_TRUE(combo->setProperty("model", labels));
    EXPECT_TRUE(combo->setProperty("currentIndex", 0));
    EXPECT_EQ(combo->property("count").toInt(), 1);
    EXPECT_EQ(combo->property("displayText").toString(), "Camera 0");

    EXPECT_TRUE(combo->setProperty("model", kCameras));
    EXPECT_TRUE(combo->setProperty("currentIndex", 2));
    EXPECT_EQ(combo->property("currentIndex").toInt(), 2);
    EXPECT_EQ(combo->property("displayText").toString(), kCameras[2]);
    // Setting the selection is not a user's choice: nothing reaches the system.
    EXPECT_EQ(spies->take(), Emitted{});

    // At its own implicit size the whole panel is in view, down to the last row. A window
    // opens at most two thirds of the screen high (720 px on 1920x1080), status bar included:
    // the panel must fit in that without scrolling.
    QQuickItem* last = item("playButton");
    // The bottom edge of playButton, the last row, lies inside the view at its implicit size.
    EXPECT_LE(last->mapToScene({0, last->height()}).y(), view->height());
    EXPECT_LE(root->implicitHeight(), 700);

    // Defaults at load: gain 5.0 and both switches off.
    EXPECT_EQ(item("gainSlider")->property("value").toDouble(), 5.0);
    EXPECT_FALSE(item("perfSwitch")->property("checked").toBool());
    EXPECT_FALSE(item("cameraSwitch")->property("checked").toBool());
}

TEST_F(Panel, EachControlCallsItsSlot) {
    ASSERT_NO_FATAL_FAILURE(load());
    const struct {
        const char* control;
        Emitted expected;
    } cases[] = {
        {"zeroButton", {{"sigZero", {}}}},
        {"resetCyclesButton", {{"sigResetCycles", {}}}},
        {"seekBackButton", {{"sigSeek", {-5.0}}}},
        {"seekForwardButton", {{"sigSeek", {5.0}}}},
        {"playButton", {{"sigTogglePlay", {true}}}},
        {"playButton", {{"sigTogglePlay", {false}}}},
        {"cameraSwitch", {{"sigToggleCamera", {true}}}},
        {"cameraSwitch", {{"sigToggleCamera", {false}}}},
        {"perfSwitch", {{"sigTogglePerf", {true}}}},
        {"perfSwitch", {{"sigTogglePerf", {false}}}},
    };
    // The cases run in order on one panel, so the second click on playButton and on each switch
    // reports the toggled-back state false.
    for (const auto& c : cases) {
        click(item(c.control));
        EXPECT_EQ(spies->take(), c.expected) << c.control;
    }
}

TEST_F(Panel, PerformanceSwitchStartsFromShowPerfInitial) {
    ASSERT_NO_FATAL_FAILURE(load(true));
    // ShowPerfInitial turned the switch on, so the first click sends false.
    EXPECT_TRUE(item("perfSwitch")->property("checked").toBool());
    click(item("perfSwitch"));
    EXPECT_EQ(spies->take(), (Emitted{{"sigTogglePerf", {false}}}));
}

TEST_F(Panel, GainSliderSendsTheGainUnderThePointer) {
    ASSERT_NO_FATAL_FAILURE(load());
    QQuickItem* slider = item("gainSlider");
    // 0.4 of the slider's width gives a gain near 2.0 in steps of 0.01. The readout shows it with
    // two decimals followed by a multiplication sign.
    click(slider, 0.4);
    const Emitted got = spies->take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, "sigSetGain");
    const double g = got[0].second.value(0).toDouble();
    EXPECT_NEAR(g, 2.0, 0.1);
    EXPECT_NEAR(g * 100, std::round(g * 100), 1e-6);  // in steps of 0.01
    EXPECT_EQ(text("gainValue"), QString::number(g, 'f', 2) + QChar(0x00d7));

    // Near the right end the slider reaches its top value, 5.0.
    click(slider, 0.995);
    const Emitted top = spies->take();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].second.value(0).toDouble(), 5.0);
}

TEST_F(Panel, ChoosingACameraSendsItsListPosition) {
    ASSERT_NO_FATAL_FAILURE(load());
    QQuickItem* combo = item("camCombo");
    click(combo);
    // The list's items are made when the popup is first laid out.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* it = find_item(view->quickWindow()->contentItem(), "camItem1");
        return it && it->isVisible() && it->width() > 0;
    }));
    QQuickItem* second = item("camItem1");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->isVisible());
    click(second);
    EXPECT_EQ(spies->take(), (Emitted{{"sigSelectCamera", {1}}}));
    // The combo shows the chosen entry as well as sending it.
    EXPECT_EQ(combo->property("currentIndex").toInt(), 1);
}

TEST_F(Panel, TelemetryUpdatesEveryReadout) {
    ASSERT_NO_FATAL_FAILURE(load());
    // Negative values use the minus sign U+2212, not a hyphen.
    const QString minus = QString(QChar(0x2212));

    // visible false shows as "not seen"; the lost count and status show as given, with two
    // decimals for the numeric values.
    feed(record(0.4213, -0.1, 3.14159, 1.25, 12, 3, "down-up  amp 0.42  75.0 cpm", "reacquiring",
                false));
    EXPECT_EQ(text("posValue"), "+0.42");
    EXPECT_EQ(text("moveValue"), minus + "0.10");
    EXPECT_EQ(text("speedValue"), "3.14");
    EXPECT_EQ(text("rateValue"), "1.25");
    EXPECT_EQ(text("cyclesValue"), "12");
    EXPECT_EQ(text("lostValue"), "3");
    EXPECT_EQ(text("visibleValue"), "not seen");
    EXPECT_EQ(text("cycleText"), "down-up  amp 0.42  75.0 cpm");
    EXPECT_EQ(text("statusText"), "reacquiring");

    // A record without a completed half-stroke keeps showing the last one.
    feed(record(0.0, 0.0, 0.0, 0.25, 13, 0, QVariant(), "tracking", true));
    EXPECT_EQ(text("posValue"), "+0.00");
    EXPECT_EQ(text("cyclesValue"), "13");
    EXPECT_EQ(text("visibleValue"), "in view");
    EXPECT_EQ(text("cycleText"), "down-up  amp 0.42  75.0 cpm");

    // Numbers that are not numbers never show as "NaN".
    feed(record(std::nan(""), 0.0, 0.0, 0.25, 13, 0, QVariant(), "tracking", true));
    // A NaN position shows an en dash, and the trace still counts all three records as samples.
    EXPECT_EQ(text("posValue"), QString(QChar(0x2013)));
    EXPECT_EQ(item("trace")->property("sampleCount").toInt(), 3);
}

// The worker's own record, as the window forwards it.
TEST_F(Panel, ShowsTheWorkersMetricsRecord) {
    ASSERT_NO_FATAL_FAILURE(load());
    kelvora::workers::MetricsRecord r;
    r.rate = 0.8;
    r.pos = -1.5;
    r.speed = 12.0;
    r.move = 0.05;
    r.cycles = 4;
    r.cycle_text = "up-down  amp 0.80  42.0 cpm";
    r.status = "searching";
    r.lost = 17;
    r.visible = false;
    // to_variant_map produces the keys the panel reads, so the worker's record drives the same
    // readouts as the hand-built one.
    feed(QVariant(r.to_variant_map()));
    EXPECT_EQ(text("posValue"), QString(QChar(0x2212)) + "1.50");
    EXPECT_EQ(text("moveValue"), "+0.05");
    EXPECT_EQ(text("speedValue"), "12.00");
    EXPECT_EQ(text("rateValue"), "0.80");
    EXPECT_EQ(text("cyclesValue"), "4");
    EXPECT_EQ(text("lostValue"), "17");
    EXPECT_EQ(text("statusText"), "searching");
    EXPECT_EQ(text("cycleText"), "up-down  amp 0.80  42.0 cpm");

    // A record with no cycle_text leaves the last text in place while the count moves on.
    r.cycle_text.reset();
    r.cycles = 5;
    feed(QVariant(r.to_variant_map()));
    EXPECT_EQ(text("cyclesValue"), "5");
    EXPECT_EQ(text("cycleText"), "up-down  amp 0.80  42.0 cpm");
}

TEST_F(Panel, StatusDotColours) {
    ASSERT_NO_FATAL_FAILURE(load());
    // Before any telemetry arrives the status reads init.
    EXPECT_EQ(text("statusText"), "init");
    const struct {
        const char* status;
        const char* colour;
    } cases[] = {{"tracking", "#3ddc84"},
                 {"searching", "#f6b73c"},
                 {"reacquiring", "#ef5b5b"},
                 {"init", "#7d8794"}};
    for (const auto& c : cases) {
        // Only the status changes between cases; the dot's colour follows it, and init returns to
        // grey.
        feed(record(0.1, 0.0, 1.0, 1.0, 0, 0, QVariant(), c.status, true));
        EXPECT_EQ(text("statusText"), c.status);
        EXPECT_EQ(item("statusDot")->property("color").value<QColor>(), QColor(c.colour))
            << c.status;
    }
}

// Feeds a few seconds of motion at the telemetry rate and saves the panel's picture.
TEST_F(Panel, TraceDrawsTheRecentMotion) {
    ASSERT_NO_FATAL_FAILURE(load());
    const QColor pos_colour("#4cc9f0"), move_colour("#c77dff");
    const QImage idle = grab_item("traceCanvas");
    // No pixels in the accent colour appear before any data arrives.
    EXPECT_EQ(count_near(idle, pos_colour, 12), 0);

    // 120 records 1/30 s apart in the sines' time, with 25 ms of real waiting between them.
    // Position and move are sines of amplitude 0.9 and 0.5 with a phase offset, and record 110
    // carries a completed half-stroke text.
    for (int i = 0; i < 120; ++i) {
        const double t = i / 30.0;
        const QVariant ct = (i == 110) ? QVariant("down-up  amp 0.42  75.0 cpm") : QVariant();
        feed(record(0.9 * std::sin(t * 2.4), 0.5 * std::sin(t * 2.4 + 1.1), 4.2, 1.12, 37, 0, ct,
                    "tracking", true));
        QTest::qWait(25);
    }
    QTest::qWait(800);  // let the stroke highlight fade before the picture
    const QImage traced = grab_item("traceCanvas");
    // Both traces show: more than 50 pixels in the accent colour for position and in #c77dff for
    // move.
    EXPECT_GT(count_near(traced, pos_colour, 12), 50);
    EXPECT_GT(count_near(traced, move_colour, 12), 50);

    const QImage panel = view->grabFramebuffer();
    // The pictures are only written to KELVORA_TEST_OUTPUT_DIR; nothing compares them.
    save(panel, "panel.png");
    save(idle, "trace_idle.png");
}
