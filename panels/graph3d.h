// The embedded 3D graph object of the irradiance map: exactly the operations
// the map needs. The Qt front end draws it; RecordingGraph3D keeps the state
// and a call log for tests and the headless front end.
#pragma once

#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tk {

// Operations that change the graph return 0, or a negative tk::Error when the
// object refuses them (a plot or axis it does not have, data of the wrong shape).
class Graph3D {
  public:
    enum AxisId { kX = 1, kY = 2, kZ = 3 };
    virtual ~Graph3D() = default;

    virtual int plotCount() const = 0;  // plots are numbered from 1
    virtual int clearData() = 0;
    virtual int setView(double latitude, double longitude) = 0;
    virtual void view(double& latitude, double& longitude) const = 0;

    virtual int setAxisInverted(int axis, bool inverted) = 0;
    virtual bool axisInverted(int axis) const = 0;
    virtual double axisMinimum(int axis) const = 0;
    virtual double axisMaximum(int axis) const = 0;
    virtual int setAxisMinimum(int axis, double value) = 0;
    virtual int setAxisMaximum(int axis, double value) = 0;

    // z holds x.size() * y.size() values, z[ix * y.size() + iy].
    virtual int plotSurface(int plot, std::span<const float> x, std::span<const float> y,
                            std::span<const float> z) = 0;
    virtual int plotCurve(int plot, std::span<const float> x, std::span<const float> y,
                          std::span<const float> z) = 0;
    virtual int clearPlot(int plot) = 0;
    virtual int setPlotStyle(int plot, int style) = 0;  // 1 ... 9
    // Custom colour map: level values and 0xBBGGRR colours, interpolated or in steps.
    virtual int setColorMap(int plot, std::span<const double> values,
                            std::span<const int> colorsBgr, bool interpolate) = 0;
    virtual int setProjections(int plot, bool xyProjection, bool projectionsOnly,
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
        unsigned long long dataRevision = 0;  // bumped when x, y or z change
    };
    struct Axis {
        bool inverted = false;
        double min = 0, max = 0;
    };

    explicit RecordingGraph3D(int plots = 3);

    int plotCount() const override;
    int clearData() override;
    int setView(double latitude, double longitude) override;
    void view(double& latitude, double& longitude) const override;
    int setAxisInverted(int axis, bool inverted) override;
    bool axisInverted(int axis) const override;
    double axisMinimum(int axis) const override;
    double axisMaximum(int axis) const override;
    int setAxisMinimum(int axis, double value) override;
    int setAxisMaximum(int axis, double value) override;
    int plotSurface(int plot, std::span<const float> x, std::span<const float> y,
                    std::span<const float> z) override;
    int plotCurve(int plot, std::span<const float> x, std::span<const float> y,
                  std::span<const float> z) override;
    int clearPlot(int plot) override;
    int setPlotStyle(int plot, int style) override;
    int setColorMap(int plot, std::span<const double> values, std::span<const int> colorsBgr,
                    bool interpolate) override;
    int setProjections(int plot, bool xyProjection, bool projectionsOnly,
                       bool contourLabels) override;

    // Copies for tests and for a front end that draws the state.
    Plot plot(int n) const;
    Axis axis(int n) const;
    std::vector<std::string> calls() const;
    struct State {
        std::vector<Plot> plots;
        Axis axes[3];
        double latitude = 45, longitude = 45;
        unsigned long long revision = 0;
    };
    State state() const;
    unsigned long long revision() const;
    // Called after every change, without the object's lock held, so that a
    // front end can redraw; set once, before the object is shared.
    void setChangeListener(std::function<void()> listener);

  private:
    Plot* at(int plot);
    // Logs the call and counts the change; the caller notifies after unlocking.
    void record(std::string call);
    void changed() const;
    void rescale();

    mutable std::mutex mutex_;
    std::vector<Plot> plots_;
    Axis axes_[3];
    double latitude_ = 45, longitude_ = 45;
    std::vector<std::string> calls_;
    unsigned long long revision_ = 0;
    std::function<void()> listener_;
};

}  // namespace tk
