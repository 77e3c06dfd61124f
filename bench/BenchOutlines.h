#pragma once

// Outlines for the split benchmarks.

#include <cmath>
#include <cstddef>
#include <vector>

#include "geometry/AcadCtrl2016.h"

namespace velmo::bench {

// Outlines in millimetre-size coordinates, counter-clockwise, about 100 000 units across.
inline constexpr long double kRadius = 50000;

inline std::vector<TAcadPoint> ConvexOutline(std::size_t n) {
    std::vector<TAcadPoint> v;
    for (std::size_t i = 0; i < n; ++i) {
        const long double a = kTwoPi * static_cast<long double>(i) / static_cast<long double>(n);
        v.push_back({std::round(kRadius * std::cos(a) * 1000) / 1000,
                     std::round(kRadius * std::sin(a) * 1000) / 1000, 0});
    }
    return v;
}

// Spikes alternating between the full radius and 60 % of it; n is even.
inline std::vector<TAcadPoint> StarOutline(std::size_t n) {
    std::vector<TAcadPoint> v;
    for (std::size_t i = 0; i < n; ++i) {
        const long double a = kTwoPi * static_cast<long double>(i) / static_cast<long double>(n);
        const long double r = i % 2 == 0 ? kRadius : 0.6L * kRadius;
        v.push_back({std::round(r * std::cos(a) * 1000) / 1000,
                     std::round(r * std::sin(a) * 1000) / 1000, 0});
    }
    return v;
}

// A comb of n / 4 teeth standing on a bar; n is a multiple of 4.
inline std::vector<TAcadPoint> CombOutline(std::size_t n) {
    const std::size_t teeth = n / 4;
    const long double pitch = 100000.0L / static_cast<long double>(teeth);
    const long double toothWidth = pitch * 0.6L;
    const long double top = 30000;
    const long double bar = 5000;
    const long double right = pitch * static_cast<long double>(teeth - 1) + toothWidth;
    std::vector<TAcadPoint> v{{0, 0, 0}, {right, 0, 0}};
    for (std::size_t j = teeth; j-- > 0;) {
        const long double x0 = pitch * static_cast<long double>(j);
        v.push_back({x0 + toothWidth, top, 0});
        v.push_back({x0, top, 0});
        if (j > 0) {
            v.push_back({x0, bar, 0});
            v.push_back({x0 - pitch + toothWidth, bar, 0});
        }
    }
    return v;
}

// A 20 x 35 m lot with n / 4 survey marks on each side: long collinear runs.
inline std::vector<TAcadPoint> MarkedOutline(std::size_t n) {
    const std::size_t perSide = n / 4;
    const TAcadPoint corners[] = {{0, 0, 0}, {20000, 0, 0}, {20000, 35000, 0}, {0, 35000, 0}};
    std::vector<TAcadPoint> v;
    for (std::size_t side = 0; side < 4; ++side) {
        const TAcadPoint& a = corners[side];
        const TAcadPoint& b = corners[(side + 1) % 4];
        for (std::size_t k = 0; k < perSide; ++k) {
            const long double f = static_cast<long double>(k) / static_cast<long double>(perSide);
            v.push_back({std::round((a.x + (b.x - a.x) * f) * 1000) / 1000,
                         std::round((a.y + (b.y - a.y) * f) * 1000) / 1000, 0});
        }
    }
    return v;
}

}  // namespace velmo::bench
