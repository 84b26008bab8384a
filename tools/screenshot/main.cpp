// qnl-screenshot: renders stored panels through the toolkit's Qt front end
// and writes them as PNG files, so layouts can be reviewed without running
// the program.
//
//   qnl-screenshot --definitions DIR --file KORVALIS.UIR --panel 1 --out x.png [--menu DEF.UIR]
//   qnl-screenshot --definitions DIR --all OUTDIR [--menu DEF.UIR]
//
//   qnl-screenshot --screen OUT.png
//
// --screen grabs the whole display as it is (run the program under Xvfb, then
// this on the same DISPLAY) to look at the running program with its device.
// --check also lists layout faults (overlaps, clipped texts) of each panel
// rendered and makes the exit status 1 when there are any.
#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "layout_check.h"
#include "panels/definition.h"
#include "panels/qt/qt_front_end.h"
#include "panels/toolkit.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string definitions;
    std::string file;
    int panel = 1;
    std::string out;
    std::string menu;
    std::string all;
    std::string screen;
    bool check = false;
};

void Usage() {
    std::fprintf(
        stderr,
        "usage: qnl-screenshot --definitions DIR --file NAME.UIR [--panel N] --out FILE.png "
        "[--menu MENU.UIR] [--check]\n"
        "       qnl-screenshot --definitions DIR --all OUTDIR [--menu MENU.UIR] [--check]\n"
        "       qnl-screenshot --screen OUT.png\n");
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string number;
        if (a == "--definitions") {
            if (!next(o.definitions)) return false;
        } else if (a == "--file") {
            if (!next(o.file)) return false;
        } else if (a == "--panel") {
            if (!next(number)) return false;
            char* end = nullptr;
            o.panel = static_cast<int>(std::strtol(number.c_str(), &end, 10));
            if (*end != '\0' || o.panel <= 0) return false;
        } else if (a == "--out") {
            if (!next(o.out)) return false;
        } else if (a == "--menu") {
            if (!next(o.menu)) return false;
        } else if (a == "--check") {
            o.check = true;
        } else if (a == "--all") {
            if (!next(o.all)) return false;
        } else if (a == "--screen") {
            if (!next(o.screen)) return false;
        } else {
            return false;
        }
    }
    if (!o.screen.empty()) return true;
    if (o.definitions.empty()) return false;
    return !o.all.empty() || (!o.file.empty() && !o.out.empty());
}

// Lets layout, show and paint events run, so the grab sees the final panel.
void Settle() {
    tk::qt::Flush();
    QEventLoop loop;
    QTimer::singleShot(150, &loop, &QEventLoop::quit);
    loop.exec();
    tk::qt::Flush();
}

bool Render(const std::string& file, int number, const std::string& menu, const std::string& out,
            bool check) {
    std::string error;
    const int panel = tk::LoadPanel(0, file, number, &error);
    if (panel <= 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    if (!menu.empty() && tk::LoadMenuBar(panel, menu, 1, &error) <= 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
    }
    tk::DisplayPanel(panel);
    Settle();
    bool ok = false;
    if (QWidget* w = tk::qt::PanelWidget(panel)) {
        ok = w->grab().save(QString::fromStdString(out), "PNG");
        if (!ok) std::fprintf(stderr, "%s: cannot write\n", out.c_str());
    } else {
        std::fprintf(stderr, "%s panel %d: no window\n", file.c_str(), number);
    }
    if (check) {
        for (const auto& fault : screenshot::CheckLayout(panel)) {
            std::printf("%s panel %d: %s\n", file.c_str(), number, fault.c_str());
            ok = false;
        }
    }
    tk::DiscardPanel(panel);
    tk::qt::Flush();
    return ok;
}

bool RenderAll(const Options& o) {
    std::error_code ec;
    fs::create_directories(o.all, ec);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(o.definitions, ec)) {
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            files.push_back(entry.path());
    }
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", o.definitions.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    bool ok = true;
    for (const auto& path : files) {
        const tk::DefinitionResult def = tk::LoadDefinitionFile(path.string());
        if (!def.def) {
            std::fprintf(stderr, "%s\n", def.error.c_str());
            ok = false;
            continue;
        }
        for (const auto& panel : def.def->panels) {
            const fs::path out = fs::path(o.all) / (path.stem().string() + "_" +
                                                    std::to_string(panel.number) + ".png");
            if (Render(path.filename().string(), panel.number, o.menu, out.string(), o.check)) {
                std::printf("%s\n", out.string().c_str());
            } else {
                ok = false;
            }
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        Usage();
        return 2;
    }
    if (!options.screen.empty()) {
        QApplication app(argc, argv);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen || !screen->grabWindow(0).save(QString::fromStdString(options.screen), "PNG")) {
            std::fprintf(stderr, "cannot grab the screen into %s\n", options.screen.c_str());
            return 1;
        }
        return 0;
    }
    // Without a display the offscreen platform still renders widgets.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (tk::Init(tk::MakeQtFrontEnd(argc, argv), options.definitions) != tk::kOk) {
        std::fprintf(stderr, "cannot start the panel toolkit\n");
        return 1;
    }
    const bool ok = options.all.empty() ? Render(options.file, options.panel, options.menu,
                                                 options.out, options.check)
                                        : RenderAll(options);
    tk::Close();
    return ok ? 0 : 1;
}
