// The embedded 3D graph object of the irradiance map: exactly the operations
// the map needs. The Qt front end draws it; RecordingGraph3D keeps the state
// and a call log for tests and the headless front end.
#pragma once

#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tk {

class Graph3D {
public:
    enum AxisId { kX = 1, kY = 2, kZ = 3 };
    virtual ~Graph3D() = default;

    virtual int plotCount() const = 0;  // plots are numbered from 1
    virtual void clearData() = 0;
    virtual void setView(double latitude, double longitude) = 0;
    virtual void view(double& latitude, double& longitude) const = 0;

    virtual void setAxisInverted(int axis, bool inverted) = 0;
    virtual bool axisInverted(int axis) const = 0;
    virtual double axisMinimum(int axis) const = 0;
    virtual double axisMaximum(int axis) const = 0;
    virtual void setAxisMinimum(int axis, double value) = 0;
    virtual void setAxisMaximum(int axis, double value) = 0;

    // z holds x.size() * y.size() values, z[ix * y.size() + iy].
    virtual void plotSurface(int plot, std::span<const float> x, std::span<const float> y,
                             std::span<const float> z) = 0;
    virtual void plotCurve(int plot, std::span<const float> x, std::span<const float> y,
                           std::span<const float> z) = 0;
    virtual void clearPlot(int plot) = 0;
    virtual void setPlotStyle(int plot, int style) = 0;  // 1 ... 9
    // Custom colour map: level values and 0xBBGGRR colours, interpolated or in steps.
    virtual void setColorMap(int plot, std::span<const double> values,
                             std::span<const int> colorsBgr, bool interpolate) = 0;
    virtual void setProjections(int plot, bool xyProjection, bool projectionsOnly,
                                bool contourLabels) = 0;
};

class RecordingGraph3D : public Graph3D {
public:
    struct Plot {
        std::vector<float> x, y, z;
        bool surface = false;
        int style = 1;
        std::vector<double> mapValues;
        std::vector<int> mapColors;
        bool interpolate = true;
        bool xyProjection = false, projectionsOnly = false, contourLabels = false;
    };
    struct Axis {
        bool inverted = false;
        double min = 0, max = 0;
    };

    explicit RecordingGraph3D(int plots = 3);

    int plotCount() const override;
    void clearData() override;
    void setView(double latitude, double longitude) override;
    void view(double& latitude, double& longitude) const override;
    void setAxisInverted(int axis, bool inverted) override;
    bool axisInverted(int axis) const override;
    double axisMinimum(int axis) const override;
    double axisMaximum(int axis) const override;
    void setAxisMinimum(int axis, double value) override;
    void setAxisMaximum(int axis, double value) override;
    void plotSurface(int plot, std::span<const float> x, std::span<const float> y,
                     std::span<const float> z) override;
    void plotCurve(int plot, std::span<const float> x, std::span<const float> y,
                   std::span<const float> z) override;
    void clearPlot(int plot) override;
    void setPlotStyle(int plot, int style) override;
    void setColorMap(int plot, std::span<const double> values, std::span<const int> colorsBgr,
                     bool interpolate) override;
    void setProjections(int plot, bool xyProjection, bool projectionsOnly,
                        bool contourLabels) override;

    // Copies for tests.
    Plot plot(int n) const;
    Axis axis(int n) const;
    std::vector<std::string> calls() const;

private:
    Plot* at(int plot);
    void record(std::string call);
    void rescale();

    mutable std::mutex mutex_;
    std::vector<Plot> plots_;
    Axis axes_[3];
    double latitude_ = 45, longitude_ = 45;
    std::vector<std::string> calls_;
};

}  // namespace tk
