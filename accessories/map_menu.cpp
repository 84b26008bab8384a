// The map's menu items: views of the profiles, the colour scale, normalisation.
#include <algorithm>

#include "accessories/map.h"
#include "accessories/map_internal.h"
#include "core/number_text.h"
#include "panels/toolkit.h"

namespace accessories {

using namespace mapint;

namespace {

constexpr int kWhite = 0xFFFFFF;
constexpr int kBlack = 0x000000;
// Room for a longer answer than a number has: a pasted text the prompt cut
// short could read as another number, where the whole one is refused.
constexpr int kNumberAnswerLength = static_cast<int>(core::kLongestNumberText) + 1;

bool BeginsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The profiles' plot area turns black or white; their curves and texts take
// the other one so that they stay readable.
void ToggleBackground(Map& map) {
    for (Profile* g : {&map.constantYProfile, &map.constantXProfile}) {
        if (!Bound(*g)) continue;
        const bool white = tk::GetCtrlAttrInt(g->panel, g->graph, tk::Attr::BackColor) == kWhite;
        const long long back = white ? kBlack : kWhite;
        const long long fore = white ? kWhite : kBlack;
        tk::SetCtrlAttribute(g->panel, g->graph, tk::Attr::BackColor, back);
        tk::SetCtrlAttribute(g->panel, g->graph, tk::Attr::TextColor, fore);
        g->colour = static_cast<int>(fore);
        for (int plot : tk::GraphPlots(g->panel, g->graph))
            tk::SetPlotAttribute(g->panel, g->graph, plot, tk::PlotAttr::Color, fore);
    }
}

// All four profile axes switch together, each keeping the range it shows.
int ChangeAutoMode(Map& map) {
    const Profile& xProfile = map.constantXProfile;
    const Profile& yProfile = map.constantYProfile;
    if (!Bound(xProfile) || !Bound(yProfile)) return -1;
    int mode = tk::kAutoScale, yMode = tk::kAutoScale;
    double min = 0, max = 0;
    if (tk::GetAxisScalingMode(xProfile.panel, xProfile.graph, tk::Axis::X, mode, min, max) < 0)
        return -1;
    tk::GetAxisScalingMode(yProfile.panel, yProfile.graph, tk::Axis::Y, yMode, min, max);
    const int next = mode == tk::kManual ? tk::kAutoScale : tk::kManual;
    for (const Profile* g : {&xProfile, &yProfile}) {
        for (tk::Axis axis : {tk::Axis::X, tk::Axis::Y}) {
            int current = 0;
            tk::GetAxisScalingMode(g->panel, g->graph, axis, current, min, max);
            tk::SetAxisScalingMode(g->panel, g->graph, axis, next, min, max);
        }
    }
    return yMode == tk::kManual ? 1 : 0;
}

// An answer that is not one whole number from 3 to 7 ("3.5", "35", "x") is
// refused with the reason; the levels stay as they were.
void AskLevels(Map& map) {
    std::string answer;
    if (tk::PromptPopup("Colors", "Get Number Colors(3-7)", answer, kNumberAnswerLength) < 0)
        return;
    const core::NumberReading levels = core::ReadOperatorNumber(answer, {3, 7, 0});
    if (!levels.ok) {
        tk::MessagePopup("Colors", levels.why + " Enter a whole number from 3 to 7.");
        return;
    }
    map.levelsSetting = static_cast<int>(levels.value);
    ApplyColourScale(map);
}

void Normalise(Map& map, const std::string& item) {
    std::string path;
    if (!ChosenFile(map, path)) return;
    // Each normalisation starts from the file's own values.
    if (map.normalisation != Normalisation::Original && LoadFile(map, path) < 0) return;
    if (map.grid.z.empty()) return;
    const float peak = *std::max_element(map.grid.z.begin(), map.grid.z.end());
    if (!(peak > 0)) {
        tk::MessagePopup("Normalize", "The map has no positive reading to normalize to.");
        return;
    }
    double divisor = peak;
    Normalisation state = Normalisation::ToMaximum;
    if (item != "GR3D_NIRMUL1") {
        std::string answer;
        if (tk::PromptPopup("Power", "Irradiance at center [mW/cm2]", answer,
                            kNumberAnswerLength) < 0)
            return;
        const core::NumberReading irradiance = core::ReadOperatorNumber(answer, {0, 1e300, -1});
        if (!irradiance.ok) {
            tk::MessagePopup("Power", irradiance.why);
            return;
        }
        if (irradiance.value <= 0) {
            tk::MessagePopup("Power", "Enter an irradiance above 0.");
            return;
        }
        divisor = peak / irradiance.value;
        state = Normalisation::ToIrradiance;
        if (item == "GR3D_NIRMUL3") map.interpolationOff = 1;
    }
    for (float& v : map.grid.z) v = static_cast<float>(v / divisor);
    map.normalisation = state;
    Repaint(map);
}

}  // namespace

int MenuAction(Map& map, const std::string& item) {
    std::string path;
    if (item == "GR3D_ORGINAL") {
        if (ChosenFile(map, path)) LoadFileInBackground(map, path);
    } else if (item == "GR3D_BCKGRND") {
        ToggleBackground(map);
    } else if (item == "GR3D_AUTOSCAL") {
        return ChangeAutoMode(map);
    } else if (item == "GR3D_NMCOLORS") {
        AskLevels(map);
    } else if (item == "GR3D_INTR") {
        map.interpolationOff = map.interpolationOff ? 0 : 1;
        ApplyColourScale(map);
    } else if (BeginsWith(item, "GR3D_NIRMUL")) {
        Normalise(map, item);
    } else {
        Repaint(map);
    }
    return -1;
}

}  // namespace accessories
