#pragma once

// What a picture shows, in drawing units, independent of the format that draws it: strokes
// (lines, polylines, curves as chords), filled areas (solids), and texts placed by their
// alignment, in drawing order, each in its resolved colour.

#include "dxf/DxfDocument.h"
#include "host/embedded/PlaneGeometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmo::render {

using Rgb = std::uint32_t;  // 0xRRGGBB

struct SceneStroke {
    std::vector<embedded::PlanePoint> points;
    bool closed = false;
    bool filled = false;  // a solid: the closed outline filled
    Rgb color = 0;
};

// Which point of the text stands at `at`: across the text (0 start, 1 middle, 2 end) and up
// it (0 baseline, 1 bottom, 2 middle, 3 top); `height` is the height of its capitals.
struct SceneText {
    std::string text;  // as it reads (%%d and the like replaced)
    embedded::PlanePoint at;
    double height = 0.0;
    double rotation = 0.0;  // radians, counter-clockwise
    double widthFactor = 1.0;
    int across = 0;
    int up = 0;
    Rgb color = 0;
};

using SceneItem = std::variant<SceneStroke, SceneText>;

struct Scene {
    std::vector<SceneItem> items;
    // The box around everything (texts by their estimated boxes); nothing for an empty scene.
    std::optional<embedded::PlaneBox> bounds;
};

// The visible entities of model space as a picture on white shows them: colour 7 (white on a
// CAD's dark screen) is black, layers that are off or frozen are left out, references are drawn
// with their blocks' contents. An entity that cannot be read is left out.
Scene SceneOfModelSpace(const dxf::Document& drawing);

// The height of a font's capitals as a share of its size; a text of height h is set in a font
// of size h / kCapHeightPerEm.
inline constexpr double kCapHeightPerEm = 0.73;
// Where the baseline lies below the point of a text's vertical alignment, in heights: bottom,
// middle, top (baseline alignment is 0).
double BaselineDrop(int up);

// The font families of texts, the Japanese ones first; the last is a generic family.
inline constexpr char kFontFamilies[] =
    "IPAGothic, IPAPGothic, 'Noto Sans CJK JP', 'Yu Gothic', 'MS Gothic', sans-serif";
inline constexpr char kCairoFontFamily[] = "IPAGothic";

}  // namespace velmo::render
