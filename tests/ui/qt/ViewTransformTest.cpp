/*
 * Checks the mapping between widget pixels, where y grows downwards, and drawing coordinates,
 * where y grows upwards. A view is given by its pixel size, the drawing point at its centre and
 * the height it shows in drawing units; the scale and the visible box follow from these, and
 * zooming changes them.
 */
#include "ui/qt/ViewTransform.h"

#include <gtest/gtest.h>

namespace velmo::qt {
namespace {

using embedded::PlaneBox;
using embedded::PlanePoint;

TEST(ViewTransformTest, PixelsAndDrawingPointsMapBothWaysWithYUp) {
    // 50 units over 100 pixels give 0.5 units per pixel, so 200 pixels show 100 units: x from 950
    // to 1050, y from 475 to 525.
    const ViewTransform view(QSize(200, 100), {1000.0, 500.0}, 50.0);
    EXPECT_DOUBLE_EQ(view.UnitsPerPixel(), 0.5);
    const QPointF middle = view.ToScreen({1000.0, 500.0});
    EXPECT_DOUBLE_EQ(middle.x(), 100.0);
    EXPECT_DOUBLE_EQ(middle.y(), 50.0);
    // Up in the drawing is up on the screen.
    EXPECT_LT(view.ToScreen({1000.0, 510.0}).y(), middle.y());
    for (const PlanePoint p : {PlanePoint{950.0, 475.0}, PlanePoint{1033.3, 512.5}}) {
        const PlanePoint back = view.ToDrawing(view.ToScreen(p));
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
        const QPointF viaTransform = view.ToScreenTransform().map(QPointF(p.x, p.y));
        EXPECT_NEAR(viaTransform.x(), view.ToScreen(p).x(), 1e-9);
        EXPECT_NEAR(viaTransform.y(), view.ToScreen(p).y(), 1e-9);
    }
    const PlaneBox visible = view.VisibleBox();
    EXPECT_DOUBLE_EQ(visible.min.x, 950.0);
    EXPECT_DOUBLE_EQ(visible.max.y, 525.0);
}

TEST(ViewTransformTest, ZoomAboutKeepsThePointUnderTheCursor) {
    ViewTransform view(QSize(300, 200), {0.0, 0.0}, 100.0);
    const QPointF cursor(40.0, 170.0);
    // 0.5 units per pixel: (40 - 150) * 0.5 = -55 and (100 - 170) * 0.5 = -35.
    const PlanePoint under = view.ToDrawing(cursor);
    view.ZoomAbout(cursor, 4.0);
    EXPECT_DOUBLE_EQ(view.ViewHeight(), 25.0);
    EXPECT_NEAR(view.ToDrawing(cursor).x, under.x, 1e-9);
    EXPECT_NEAR(view.ToDrawing(cursor).y, under.y, 1e-9);
    view.ZoomAbout(cursor, 0.0);  // ignored
    EXPECT_DOUBLE_EQ(view.ViewHeight(), 25.0);
}

TEST(ViewTransformTest, ZoomToBoxShowsAllOfAWideOrTallBox) {
    struct Case {
        PlaneBox box;
        double height;
    };
    // The margin is added on both sides: 400 * 1.1 = 440 units of width, halved by the 2:1 view to
    // a height of 220.
    for (const Case& c : {Case{{{0, 0}, {400, 10}}, 220.0},  // wide: width decides
                          Case{{{0, 0}, {10, 100}}, 110.0},  // tall: height decides
                          Case{{{5, 5}, {5, 5}}, 7.0}}) {    // a point keeps the scale
        ViewTransform view(QSize(200, 100), {0.0, 0.0}, 7.0);
        view.ZoomToBox(c.box, 0.05);
        EXPECT_NEAR(view.ViewHeight(), c.height, 1e-9);
        EXPECT_TRUE(view.VisibleBox().Grown(1e-9).Contains(c.box));
    }
}

}  // namespace
}  // namespace velmo::qt
