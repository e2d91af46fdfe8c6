// A 2D point of two doubles: the outline point of layer polygons, slicing and
// the rasteriser. Every operation reads coordinates through the virtual
// accessors, so a derived point that overrides them is measured by them.
#pragma once

namespace Tarvo3D::Libraries::Math {

class IPoint2D {
 public:
  virtual ~IPoint2D() = default;
  virtual double x() const = 0;
  virtual double y() const = 0;
  virtual void Set(double x, double y) = 0;
};

class Point2D : public IPoint2D {
 public:
  Point2D() = default;
  Point2D(double x, double y) : x_(x), y_(y) {}
  Point2D(const Point2D&) = default;
  Point2D& operator=(const Point2D&) = default;
  ~Point2D() override = default;

  double x() const override { return x_; }
  double y() const override { return y_; }
  void Set(double x, double y) override {
    x_ = x;
    y_ = y;
  }

  // Exact comparison: -0.0 equals 0.0, a NaN coordinate equals nothing.
  bool operator==(const Point2D& other) const { return x() == other.x() && y() == other.y(); }

  double GetSquaredDistance(const Point2D& other) const;
  double GetDistance(const Point2D& other) const;
  // The point at distance d from `from` on the line through `from` and this
  // point, towards this point for a positive d.
  Point2D OffsetPointFrom(const Point2D& from, double d) const;

 private:
  double x_ = 0.0;
  double y_ = 0.0;
};

}  // namespace Tarvo3D::Libraries::Math
