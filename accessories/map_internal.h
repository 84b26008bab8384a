// Shared by the map's source files. Not for other modules.
#pragma once

#include <span>
#include <string>

#include "accessories/map.h"

namespace accessories::mapint {

// Plots of the 3D graphs: the surface, then the two cuts.
inline constexpr int kSurfacePlot = 1;
inline constexpr int kConstantYCutPlot = 2;
inline constexpr int kConstantXCutPlot = 3;

// A graph operation's result; a failure is shown to the operator ("ActiveX
// Error") and ends the action that met it.
bool GraphOk(int result);

// A control of the map's panel by constant name; 0 when the panel has none.
int Control(const Map& map, const char* name);
double ControlDouble(const Map& map, const char* name, double otherwise);
void SetControlDouble(const Map& map, const char* name, double value);
// "%.2lf", with a decimal point whatever the locale.
std::string TwoDecimals(double value);

// Draws the curve as the profile's one plot.
void DrawProfile(Profile& profile, std::span<const float> x, std::span<const float> y);
bool Bound(const Profile& profile);

// The file the map shows: the first of the log module's chosen files.
bool ChosenFile(const Map& map, std::string& path);

}  // namespace accessories::mapint
