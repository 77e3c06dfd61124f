/*
 * Turns a drawing's model space into the bytes of an SVG, PNG or PDF picture and can write them to
 * a file. DrawPicture refuses a format the build lacks, flattens the drawing into a Scene, and
 * lets FrameOf fix the window, pixel size and scale before a back end runs. Svg builds its text by
 * hand; Cairo sets up a surface and leaves the drawing to Paint. Both walk scene.items in order,
 * so later items cover earlier ones, and both place points through the same Frame, so a change to
 * how one draws an item usually needs its twin in the other.
 */
#include "render/Picture.h"

#include "dxf/AtomicFile.h"
#include "numbers/Rounding.h"
#include "render/Scene.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <system_error>
#include <variant>

#ifdef VELMO_HAVE_CAIRO
#include <cairo-pdf.h>
#include <cairo.h>
#endif

namespace velmo::render {

namespace {

using embedded::PlanePoint;

// A picture of the drawing's extents leaves this share of its size free on each side.
constexpr double kMargin = 0.02;
// SVG's rotate() takes degrees while the scene holds radians; Cairo takes the radians as they are.
constexpr double kRadiansToDegrees = 180.0 / std::numbers::pi;

// Drawing units to the picture's pixels: x to the right, y down, the window's top-left corner
// at the origin.
struct Frame {
    PictureWindow window;
    int width = 0;
    int height = 0;
    double scale = 1.0;  // pixels per drawing unit

    // Measuring down from maxY turns the upward y axis over. With a window from 0,0 to 10,5 and a
    // scale of 160, the point (0,5) becomes (0,0) and (10,0) becomes (1600,800).
    PlanePoint ToPixel(PlanePoint p) const {
        return {(p.x - window.minX) * scale, (window.maxY - p.y) * scale};
    }
};

// One scale serves both axes, so shapes keep their proportions and the height follows from the
// width. Extents of 100 by 50 get a margin of 2 on each side, a window of 104 by 54; at 1600
// pixels across the scale is about 15.38 and the height 830.77, rounded to 831.
Frame FrameOf(const Scene& scene, const PictureOptions& options) {
    if (options.width < 1 || options.width > kLargestPictureSide) {
        throw PictureError("the picture's width must be 1 to " +
                           std::to_string(kLargestPictureSide) + " pixels");
    }
    PictureWindow window;
    if (options.window) {
        window = *options.window;
        // The comparisons are negated so that a NaN corner fails them too; the finite checks catch
        // spans that are infinite or overflow.
        if (!(window.maxX > window.minX) || !(window.maxY > window.minY) ||
            !std::isfinite(window.maxX - window.minX) ||
            !std::isfinite(window.maxY - window.minY)) {
            throw PictureError(
                "the window must run from its lower left corner X1,Y1 to its upper "
                "right corner X2,Y2");
        }
    } else {
        if (!scene.bounds) {
            throw PictureError("model space is empty: there is nothing to draw");
        }
        const embedded::PlaneBox& b = *scene.bounds;
        const double size = std::max({b.Width(), b.Height(), 1e-9});
        const double margin = size * kMargin;
        window = {b.min.x - margin, b.min.y - margin, b.max.x + margin, b.max.y + margin};
    }
    Frame frame;
    frame.window = window;
    frame.width = options.width;
    frame.scale = options.width / (window.maxX - window.minX);
    const double height = std::round((window.maxY - window.minY) * frame.scale);
    // Negated so that a NaN or infinite height is also refused here, before the cast to int, which
    // would be undefined for it.
    if (!(height <= kLargestPictureSide)) {
        throw PictureError("the picture would be more than " + std::to_string(kLargestPictureSide) +
                           " pixels high: give a smaller --width or a wider window");
    }
    // A very flat window can round to no rows: 10000 by 1 units at 1600 pixels gives 0.16, hence
    // the minimum of one.
    frame.height = std::max(1, static_cast<int>(height));
    return frame;
}

// Two decimals of a pixel are enough for the picture and keep the SVG short. A tiny negative such
// as -0.004 prints as "-0.00", which is turned into "0.00".
std::string Number(double value) {
    const std::string text = FormatFixed(value, 2);
    return text == "-0.00" ? "0.00" : text;
}

// Takes the colour four bits at a time from the highest digit down, so leading zeros stay:
// 0x00FF80 gives "#00ff80".
std::string Hex(Rgb color) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "#";
    for (int shift = 20; shift >= 0; shift -= 4) {
        text += kDigits[(color >> shift) & 0xF];
    }
    return text;
}

// Text as XML character data: markup escaped, control characters (not allowed in XML) left out.
std::string Escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // The cast matters where char is signed: bytes from 0x80 up would be negative
                // there and be dropped, breaking UTF-8 letters. Tabs and line breaks fall below
                // 0x20 and are left out.
                if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
                    out += c;
                }
        }
    }
    return out;
}

const char* Anchor(int across) {
    return across == 1 ? "middle" : across == 2 ? "end" : "start";
}

// SVG has no background of its own, so a white rectangle goes in first, under the items.
std::string Svg(const Scene& scene, const Frame& frame) {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(frame.width) +
           "\" height=\"" + std::to_string(frame.height) + "\" viewBox=\"0 0 " +
           std::to_string(frame.width) + " " + std::to_string(frame.height) + "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    // The items inherit these attributes. Without fill="none" an open path would be filled black,
    // which is SVG's default; filled strokes and texts set their own fill.
    svg +=
        "<g fill=\"none\" stroke-width=\"1\" stroke-linejoin=\"round\" stroke-linecap=\"round\" "
        "font-family=\"" +
        std::string(kFontFamilies) + "\">\n";
    for (const SceneItem& item : scene.items) {
        if (const auto* stroke = std::get_if<SceneStroke>(&item)) {
            svg += "<path d=\"";
            for (std::size_t i = 0; i < stroke->points.size(); ++i) {
                const PlanePoint p = frame.ToPixel(stroke->points[i]);
                // The first point moves the pen and the others draw lines, as in "M0.00 0.00
                // L10.00 5.00".
                svg += (i == 0 ? "M" : " L") + Number(p.x) + " " + Number(p.y);
            }
            svg += stroke->closed ? " Z\"" : "\"";
            if (stroke->filled) {
                svg += " fill=\"" + Hex(stroke->color) + "\"";
            }
            svg += " stroke=\"" + Hex(stroke->color) + "\"/>\n";
            continue;
        }
        const auto& text = std::get<SceneText>(item);
        const PlanePoint at = frame.ToPixel(text.at);
        const double height = text.height * frame.scale;
        // SVG applies the list from right to left: the text is narrowed or widened, then turned,
        // then moved to its point. The angle is negated because y runs down in the picture.
        std::string transform = "translate(" + Number(at.x) + " " + Number(at.y) + ")";
        if (text.rotation != 0.0) {
            transform += " rotate(" + Number(-text.rotation * kRadiansToDegrees) + ")";
        }
        if (text.widthFactor != 1.0 && text.widthFactor > 0.0) {
            transform += " scale(" + FormatFixed(text.widthFactor, 4) + " 1)";
        }
        // The y offset lies inside the transform, so it follows the text's rotation. The font size
        // is that of the em while the scene's height is that of capitals, hence the division.
        svg += "<text transform=\"" + transform + "\" y=\"" +
               Number(BaselineDrop(text.up) * height) + "\" font-size=\"" +
               Number(height / kCapHeightPerEm) + "\"";
        if (text.across != 0) {
            svg += std::string(" text-anchor=\"") + Anchor(text.across) + "\"";
        }
        svg += " fill=\"" + Hex(text.color) + "\" stroke=\"none\" xml:space=\"preserve\">" +
               Escaped(text.text) + "</text>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

#ifdef VELMO_HAVE_CAIRO

// Cairo's write callback for both PDF and PNG; `closure` must point to the std::string that
// collects the bytes.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void SetColor(cairo_t* cr, Rgb color) {
    cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         (color & 0xFF) / 255.0);
}

// The Cairo twin of Svg. Cairo keeps its settings from item to item, so the line style and font
// are set once, while the colour is set for each item.
void Paint(cairo_t* cr, const Scene& scene, const Frame& frame) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_select_font_face(cr, kCairoFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const SceneItem& item : scene.items) {
        if (const auto* stroke = std::get_if<SceneStroke>(&item)) {
            SetColor(cr, stroke->color);
            // Showing a text leaves a current point behind, and cairo_restore does not undo that.
            // Without a new path, the first line_to would draw a line from the last text to this
            // stroke.
            cairo_new_path(cr);
            for (const PlanePoint& point : stroke->points) {
                const PlanePoint p = frame.ToPixel(point);
                cairo_line_to(cr, p.x, p.y);
            }
            if (stroke->closed) {
                cairo_close_path(cr);
            }
            if (stroke->filled) {
                // Filling normally consumes the path; preserving it lets the outline be stroked
                // afterwards.
                cairo_fill_preserve(cr);
            }
            cairo_stroke(cr);
            continue;
        }
        const auto& text = std::get<SceneText>(item);
        const PlanePoint at = frame.ToPixel(text.at);
        const double height = text.height * frame.scale;
        // Saving and restoring keep the move, turn and scale below from adding up over the texts
        // that follow.
        cairo_save(cr);
        SetColor(cr, text.color);
        cairo_translate(cr, at.x, at.y);
        cairo_rotate(cr, -text.rotation);
        // A factor of zero would make the matrix singular and put the context into an error state
        // for the rest of the picture.
        if (text.widthFactor != 1.0 && text.widthFactor > 0.0) {
            cairo_scale(cr, text.widthFactor, 1.0);
        }
        cairo_set_font_size(cr, height / kCapHeightPerEm);
        cairo_text_extents_t extents;
        // Unlike SVG, this text call has no anchor, so the advance is measured and shifted by
        // hand: for an advance of 80, centred text starts at -40 and right-aligned text at -80.
        // The font size must be set before measuring.
        cairo_text_extents(cr, text.text.c_str(), &extents);
        cairo_move_to(cr, -extents.x_advance * text.across / 2.0, BaselineDrop(text.up) * height);
        cairo_show_text(cr, text.text.c_str());
        cairo_restore(cr);
    }
}

std::string Cairo(const Scene& scene, const Frame& frame, PictureFormat format) {
    std::string bytes;
    // The PDF surface keeps the address of `bytes` and may write to it until it is finished. A
    // failed creation yields an object carrying an error status, not null, so errors can be
    // gathered at the end.
    cairo_surface_t* surface =
        format == PictureFormat::kPng
            ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame.width, frame.height)
            : cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, frame.width, frame.height);
    cairo_t* cr = cairo_create(surface);
    if (format == PictureFormat::kPng) {
        // A line one pixel wide along a pixel's middle fills that pixel instead of half of two.
        cairo_translate(cr, 0.5, 0.5);
    }
    Paint(cr, scene, frame);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS && format == PictureFormat::kPng) {
        status = cairo_surface_write_to_png_stream(surface, AppendBytes, &bytes);
    }
    // Finishing writes out what a PDF still holds back, so the surface's status is read after it
    // and before the surface is destroyed.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        status = cairo_surface_status(surface);
    }
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw PictureError(std::string("the picture could not be drawn: ") +
                           cairo_status_to_string(status));
    }
    return bytes;
}

#endif

}  // namespace

// The extension is lowered first, so "Plan.PDF" counts as PDF. A file named just ".svg" has no
// extension and gives nothing.
std::optional<PictureFormat> PictureFormatOf(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".svg") {
        return PictureFormat::kSvg;
    }
    if (extension == ".png") {
        return PictureFormat::kPng;
    }
    if (extension == ".pdf") {
        return PictureFormat::kPdf;
    }
    return std::nullopt;
}

bool CanDraw([[maybe_unused]] PictureFormat format) {
#ifdef VELMO_HAVE_CAIRO
    return true;
#else
    return format == PictureFormat::kSvg;
#endif
}

std::string DrawPicture(const dxf::Document& drawing, PictureFormat format,
                        const PictureOptions& options) {
    if (!CanDraw(format)) {
        throw PictureError("PNG and PDF pictures need the Linux build; this one writes SVG");
    }
    // The scene comes first because its bounds give the frame when no window was asked for.
    const Scene scene = SceneOfModelSpace(drawing);
    const Frame frame = FrameOf(scene, options);
#ifdef VELMO_HAVE_CAIRO
    if (format != PictureFormat::kSvg) {
        return Cairo(scene, frame, format);
    }
#endif
    return Svg(scene, frame);
}

void WritePicture(const dxf::Document& drawing, const std::filesystem::path& file,
                  const PictureOptions& options) {
    const std::optional<PictureFormat> format = PictureFormatOf(file);
    if (!format) {
        // The UTF-8 form is copied byte by byte into the message, so it does not depend on the
        // platform's narrow encoding.
        const std::u8string name = file.filename().u8string();
        throw PictureError("cannot make a picture named \"" +
                           std::string(name.begin(), name.end()) +
                           "\": the name must end in .svg, .png or .pdf");
    }
    // The whole picture is made in memory before the file is touched, so a failure to draw leaves
    // the target alone.
    const std::string bytes = DrawPicture(drawing, *format, options);
    try {
        dxf::WriteFileAtomically(file, bytes);
    } catch (const std::system_error& e) {
        const std::u8string name = file.u8string();
        throw PictureError("the picture could not be written to " +
                           std::string(name.begin(), name.end()) + ": " + e.what());
    }
}

}  // namespace velmo::render
