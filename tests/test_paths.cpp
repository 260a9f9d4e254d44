/*
 * Tests that the path constants and functions from kelvora/paths.h resolve to a "kelvora" folder
 * beside the real executable, with assets and ui inside it, and that the app icon is chosen
 * correctly from a folder. Small helpers make per-process temp folders and files. Another helper
 * runs the print_paths program as a child, so the paths can be checked from other working
 * directories and through a symbolic link. The icon tests capture log output to check for the
 * single warning when no icon is found.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "kelvora/paths.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;
using namespace kelvora;

namespace {

QString q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// The process id in the name keeps concurrent test runs apart, and removing the folder first
// clears anything left by an earlier failed run.
fs::path fresh_dir(const std::string& name) {
    fs::path d =
        fs::temp_directory_path() / ("kelvora_paths_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

void touch(const fs::path& p) {
    std::ofstream(p) << "x";
}

// The five paths that print_paths reports when started as `program` from `cwd`.
QStringList paths_seen_by(const QString& program, const QString& cwd) {
    QProcess proc;
    proc.setWorkingDirectory(cwd);
    proc.start(program, {});
    // A single marker line can never equal the expected five paths, so a hung helper fails the
    // comparison with a readable value.
    if (!proc.waitForFinished(30000))
        return {QStringLiteral("<did not finish>")};
    return QString::fromUtf8(proc.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST(Paths, BaseIsTheKelvoraFolderBesideTheRealExecutable) {
    // canonical resolves the /proc/self/exe link, so the expected base follows the real file and
    // not any link used to start it.
    const fs::path exe_dir = fs::canonical("/proc/self/exe").parent_path();
    EXPECT_EQ(BASE_PATH, q(exe_dir / "kelvora"));
    EXPECT_EQ(get_app_base_path(), BASE_PATH);
    EXPECT_TRUE(QFileInfo(BASE_PATH).isAbsolute());
}

TEST(Paths, DataPathsLieInTheBase) {
    const struct {
        const QString& path;
        QString expected;
    } cases[] = {
        {ASSETS_DIR, BASE_PATH + "/assets"},
        {QML_DIR, BASE_PATH + "/ui"},  // beside the assets, not inside them
        {FONT_PATH, BASE_PATH + "/assets/fonts/Inter-VariableFont.ttf"},
        {QML_PANEL_PATH, BASE_PATH + "/ui/Panel.qml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.path, c.expected);
}

TEST(Paths, TheBuildStagesTheDataFilesBesideTheExecutable) {
    EXPECT_TRUE(QFileInfo::exists(QML_PANEL_PATH)) << QML_PANEL_PATH.toStdString();
    EXPECT_TRUE(QFileInfo::exists(FONT_PATH)) << FONT_PATH.toStdString();
    EXPECT_TRUE(QFileInfo::exists(ASSETS_DIR + "/app.png"));
}

TEST(Paths, SameBaseFromAnyWorkingDirectoryAndThroughALink) {
    const fs::path helper = fs::canonical(KELVORA_PRINT_PATHS_EXE);
    const QString base = q(helper.parent_path() / "kelvora");
    const QStringList expected = {base, base + "/assets", base + "/ui",
                                  base + "/assets/fonts/Inter-VariableFont.ttf",
                                  base + "/ui/Panel.qml"};

    const fs::path elsewhere = fresh_dir("link");
    const fs::path link = elsewhere / "Kelvora";
    // The link's folder is freshly emptied and holds no kelvora folder, so a base worked out from
    // the link instead of its target would not match.
    fs::create_symlink(helper, link);

    const struct {
        QString program, cwd;
    } runs[] = {
        {q(helper), q(helper.parent_path())},
        {q(helper), QStringLiteral("/")},
        {q(link), q(elsewhere)},
        {q(link), QStringLiteral("/")},
    };
    for (const auto& r : runs)
        EXPECT_EQ(paths_seen_by(r.program, r.cwd), expected)
            << r.program.toStdString() << " in " << r.cwd.toStdString();
    fs::remove_all(elsewhere);
}

TEST(Paths, IconChoice) {
    const struct {
        std::vector<std::string> files;
        std::string chosen;  // empty: none, with the warning
    } cases[] = {
        {{"app.ico", "app.png"}, "app.ico"},
        {{"app.png"}, "app.png"},
        {{"app.ico"}, "app.ico"},
        {{}, ""},
        {{"icon.png", "app.svg"}, ""},
    };
    // Each case gets a freshly emptied folder, so files from the previous case cannot affect the
    // choice.
    for (const auto& c : cases) {
        const fs::path dir = fresh_dir("icon");
        for (const auto& f : c.files)
            touch(dir / f);
        kelvora::testing::LogCapture logs;
        const QString got = find_icon_path(q(dir));
        // The cases show that app.ico wins over app.png, and that other names such as icon.png or
        // app.svg count as no icon at all.
        if (c.chosen.empty()) {
            EXPECT_EQ(got, QString());
            EXPECT_EQ(logs.lines(),
                      std::vector<std::string>{"WARNING kelvora.paths: No app icon found."});
        } else {
            EXPECT_EQ(got, q(dir / c.chosen));
            EXPECT_TRUE(logs.lines().empty());
        }
        fs::remove_all(dir);
    }
}

TEST(Paths, IconOfTheProgramIsTheStagedPng) {
    kelvora::testing::LogCapture logs;
    EXPECT_EQ(get_icon_path(), ASSETS_DIR + "/app.png");
    EXPECT_TRUE(logs.lines().empty());
}
