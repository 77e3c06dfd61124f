/*
 * Lays out the area table as lines and texts around its own origin and puts it into the drawing
 * through a temporary block. LayoutAreaTable takes each record through AreaTableRowOf, which
 * rounds the lengths to text first and computes the area from that text, then sums the areas as
 * written. PlaceTable fills a work block with the items, has the insert command place it and
 * explodes the reference; the block is deleted on the way out. DrawAreaTable joins the two halves,
 * so a record the layout refuses throws before the drawing is touched.
 */
#include "table/AreaTable.h"

#include "geometry/AcadCtrl2016.h"
#include "host/HostSteps.h"
#include "numbers/Rounding.h"
#include "table/AreaData.h"
#include "table/WorkBlock.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace velmo {

namespace {

constexpr int kInsertPauseMs = 200;

// A decimal number as the table wrote it or a record holds it; blanks around it are allowed and
// an empty text is 0.
double ReadDecimal(std::string_view text) {
    // Without the cast, bytes above 127 would be negative where char is signed and would count as
    // blanks.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return 0.0;
    }
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    // Trailing characters are an error here, not a zero as in a record's number: "12a" throws.
    if (ec != std::errc{} || end != last) {
        throw std::invalid_argument("'" + std::string(text) + "' is not a decimal number");
    }
    return value;
}

// A side length beyond this, in table units, is refused: its area and the totals would no longer
// print with their decimals (a tag can hold any number, 1e308 included).
constexpr double kLargestTableLength = 1e15;

// Refuses a length that the table could not print properly. The limit applies after scaling: with
// a scale of 1000, 1e17 becomes 1e14 and passes, while 1e19 becomes 1e16 and throws. The message
// gives the stored length, before scaling, so that it can be found in the drawing.
void CheckTableValue(const std::string& number, const std::string& text, double scale) {
    const double stored = ReadDecimal(text);
    const double value = stored / scale;
    // std::from_chars also reads "inf" and "nan", so the test for a finite value has to come with
    // the limit.
    if (!std::isfinite(value) || std::fabs(value) > kLargestTableLength) {
        std::array<char, 32> shortest{};
        const auto printed =
            std::to_chars(shortest.data(), shortest.data() + shortest.size(), stored);
        throw std::out_of_range(
            "value too large for the table: " + std::string(shortest.data(), printed.ptr) +
            " (number " + number + ")");
    }
}

// `value` rounded as the table writes it; exactly 0 is written plainly with `digits` decimals.
std::string CellText(TableRounding rounding, double value) {
    return value == 0.0 ? FormatFixed(0.0, rounding.digits)
                        : RoundToText(rounding.digits, rounding.mode, value);
}

// True for the work block prefix followed by at least one character, all of them digits. The
// prefix is compared without regard to ASCII case, so a host that changes the case of names still
// passes.
bool IsWorkBlockName(const std::string& name) {
    const std::string_view prefix = kWorkBlockPrefix;
    if (name.size() <= prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = name[i];
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        const char p =
            prefix[i] >= 'a' && prefix[i] <= 'z' ? static_cast<char>(prefix[i] - 32) : prefix[i];
        if (upper != p) {
            return false;
        }
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Deletes the work block when the table is done, on every path.
class WorkBlockCleanup {
public:
    // Holds the drawing by reference and the name as its own copy, so the drawing must outlive
    // this object.
    WorkBlockCleanup(Document& drawing, std::string name)
        : drawing_(drawing), name_(std::move(name)) {}
    ~WorkBlockCleanup() { DeleteWorkBlock(drawing_, name_); }
    WorkBlockCleanup(const WorkBlockCleanup&) = delete;
    WorkBlockCleanup& operator=(const WorkBlockCleanup&) = delete;

private:
    Document& drawing_;
    std::string name_;
};

void WriteItem(Block& block, const TableItem& item, const std::string& layer, double textHeight) {
    if (const auto* line = std::get_if<TableLine>(&item)) {
        block.CreateLine(line->start, line->end)->AssignLayer(layer);
        return;
    }
    // An item that is not a line must be a text; std::get throws for a further kind added to the
    // variant without a branch here.
    const auto& text = std::get<TableText>(item);
    block.CreateAlignedText(text.text, text.anchor, textHeight, 0.0, text.alignment, layer);
}

}  // namespace

// Adds one blank for each decimal the total has fewer than the area column: with 3 area digits and
// 1 total digit, 12.34 in mode 1 becomes "12.3" and two blanks. The cell is right-aligned, so the
// padding belongs to the text and must not be trimmed.
std::string FinalAreaText(TableRounding area, TableRounding total, double value) {
    std::string text = RoundToText(total.digits, total.mode, value);
    if (area.digits > total.digits) {
        text.append(static_cast<std::size_t>(area.digits - total.digits), ' ');
    }
    return text;
}

std::vector<std::string> AreaTableHeaders(bool threeSides) {
    if (threeSides) {
        return {"No.", "a", "b", "c", "面積"};
    }
    return {"No.", "底辺", "高さ", "面積"};
}

namespace {

// Takes the longest side as the base and gets the height as twice the area over it: sides 3, 4, 5
// with an area of 6 give base 5 and height 2.4. The work is done in drawing units, and both
// lengths are divided by the scale once, when they are written.
BaseHeightTexts BaseHeightCellsOf(double sa, double sb, double sc, double scale, int mode,
                                  int digits) {
    double base = sa;
    if (sb > base) {
        base = sb;
    }
    if (sc > base) {
        base = sc;
    }
    // A side that is zero or negative gives height 0, which also keeps a zero base out of the
    // division.
    const double height = sa > 0 && sb > 0 && sc > 0 ? 2.0 * AreaFromSides(sa, sb, sc) / base : 0.0;
    const auto cell = [&](double value) {
        return value == 0.0 ? FormatFixed(value / scale, digits)
                            : RoundToText(digits, mode, value / scale);
    };
    return {cell(base), cell(height)};
}

}  // namespace

BaseHeightTexts BaseHeightCells(const std::string& a, const std::string& b, const std::string& c,
                                double scale, int mode, int digits) {
    const double sa = ReadDecimal(a);
    const double sb = ReadDecimal(b);
    const double sc = ReadDecimal(c);
    return BaseHeightCellsOf(sa, sb, sc, scale, mode, digits);
}

AreaTableRow AreaTableRowOf(const std::array<double, 3>& sides, const AreaTableSettings& settings) {
    AreaTableRow row;
    if (settings.threeSides) {
        std::array<double, 3> written{};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string text = RoundToText(settings.length.digits, settings.length.mode,
                                                 sides[k] / settings.scale);
            written[k] = ReadDecimal(text);
            row.measures.push_back(text);
        }
        row.value = CellText(settings.area, AreaFromSides(written[0], written[1], written[2]));
    } else {
        const BaseHeightTexts bh = BaseHeightCellsOf(sides[0], sides[1], sides[2], settings.scale,
                                                     settings.length.mode, settings.length.digits);
        row.measures = {bh.base, bh.height};
        row.value = CellText(settings.area, ReadDecimal(bh.base) * ReadDecimal(bh.height));
    }
    row.written = ReadDecimal(row.value);
    row.area = settings.threeSides ? row.written : row.written / 2;
    return row;
}

AreaTableRow AreaTableRowOf(const std::array<std::string, 3>& sides,
                            const AreaTableSettings& settings) {
    return AreaTableRowOf({ReadDecimal(sides[0]), ReadDecimal(sides[1]), ReadDecimal(sides[2])},
                          settings);
}

AreaTableLayout LayoutAreaTable(const std::vector<std::string>& records,
                                const AreaTableSettings& settings) {
    const std::vector<std::string> headers = AreaTableHeaders(settings.threeSides);
    const std::size_t n = headers.size();
    if (settings.widths.size() != n) {
        throw std::invalid_argument("the table needs " + std::to_string(n) +
                                    " column widths, not " +
                                    std::to_string(settings.widths.size()));
    }
    const double r = settings.rowHeight;
    const auto& w = settings.widths;
    // Column edges from the left, one more than there are columns: widths 10, 20, 30, 40 give 0,
    // 10, 30, 60, 100.
    std::vector<double> x(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        x[i + 1] = x[i] + w[i];
    }
    const double width = x[n];
    const std::size_t count = records.size();
    // Besides the records there are the header, 合計 and 面積, and with base and height also 1/2: two
    // records make 5 or 6 rows.
    const std::size_t rows = count + (settings.threeSides ? 3 : 4);

    AreaTableLayout layout;
    layout.width = width;
    layout.height = static_cast<double>(rows) * r;
    auto& items = layout.items;
    // The origin is the table's top left corner and rows go down, so y is zero or negative.
    const auto rowTop = [&](std::size_t row) { return -static_cast<double>(row) * r; };
    const auto textLine = [&](std::size_t row) { return rowTop(row) - r / 2; };
    const auto cell = [&](std::size_t row, std::size_t column, std::string text) {
        items.push_back(TableText{
            std::move(text), {x[column + 1] - r / 2, textLine(row), 0}, kAlignMiddleRight});
    };

    for (std::size_t g = 0; g <= rows; ++g) {
        items.push_back(TableLine{{0, rowTop(g), 0}, {width, rowTop(g), 0}});
    }
    for (std::size_t i = 0; i <= n; ++i) {
        // Only the outer edges and the left edge of the last column run to the bottom. The others
        // stop below the last record, which leaves the total rows one wide cell for their label.
        const bool full = i == 0 || i + 1 == n || i == n;
        const double depth = full ? rowTop(rows) : rowTop(count + 1);
        items.push_back(TableLine{{x[i], 0, 0}, {x[i], depth, 0}});
    }
    for (std::size_t i = 0; i < n; ++i) {
        items.push_back(TableText{headers[i], {x[i] + w[i] / 2, -r / 2, 0}, kAlignMiddleCenter});
    }

    double sum = 0.0;
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t row = j + 1;
        const AreaRecord fields = SplitAreaRecord(records[j]);
        for (const std::string& side : fields.sides) {
            // Checked before the row is computed, so that the error names the record's number and
            // its stored length.
            CheckTableValue(fields.number, side, settings.scale);
        }
        cell(row, 0, fields.number);
        AreaTableRow cells = AreaTableRowOf(fields.sides, settings);
        for (std::size_t k = 0; k < cells.measures.size(); ++k) {
            cell(row, k + 1, cells.measures[k]);
        }
        // Adds the rounded values, so the printed column adds up to 合計.
        sum += cells.written;
        cell(row, n - 1, std::move(cells.value));
    }

    const auto total = [&](std::size_t row, const char* label, std::string value) {
        items.push_back(TableText{label, {x[n - 1] - r / 2, textLine(row), 0}, kAlignMiddleRight});
        cell(row, n - 1, std::move(value));
    };
    const std::size_t first = count + 1;
    total(first, "合計", RoundToText(settings.area.digits, settings.area.mode, sum));
    if (settings.threeSides) {
        total(first + 1, "面積", FinalAreaText(settings.area, settings.total, sum));
    } else {
        // Until here the sum is of base times height, twice the area, so 合計 has to be written
        // before the halving.
        sum /= 2;
        total(first + 1, "1/2", RoundToText(settings.area.digits, settings.area.mode, sum));
        // Rounds the halved sum itself, not the text of the 1/2 row: 0.445 to one decimal in mode
        // 1 gives 0.4, while the already rounded 0.45 would give 0.5.
        total(first + 2, "面積", FinalAreaText(settings.area, settings.total, sum));
    }
    return layout;
}

bool DrawAreaTable(Document& drawing, const std::vector<std::string>& records,
                   const AreaTableSettings& settings, Desktop& desktop) {
    return PlaceTable(drawing, LayoutAreaTable(records, settings).items, settings.layer,
                      settings.textHeight, desktop);
}

// Returns false when the insert command adds no entity, and true once the placed reference is
// exploded. The items keep the layout's coordinates inside the block; the command decides where
// they land.
bool PlaceTable(Document& drawing, const std::vector<TableItem>& items, const std::string& layer,
                double textHeight, Desktop& desktop) {
    const WorkBlock work = CreateWorkBlock(drawing, kWorkBlockPrefix);
    // Set up before the name check, so a block that came back under an unexpected name is deleted
    // too.
    const WorkBlockCleanup cleanup(drawing, work.name);
    if (!IsWorkBlockName(work.name)) {
        throw HostError("the work block came back named \"" + work.name + "\"");
    }
    EnsureLayer(drawing, layer);
    for (const TableItem& item : items) {
        WriteItem(*work.block, item, layer, textHeight);
    }
    // Read after the block is filled and right before the command, so that a different last entity
    // afterwards means the command inserted something.
    const ObjectId before = LastEntityId(drawing);
    RunCommandAndWait(drawing, InsertBlockCommand(work.name), kInsertPauseMs, desktop);
    if (LastEntityId(drawing) == before) {
        return false;
    }
    Point3 placed{};
    // Has to run before the function returns, because the cleanup then deletes the block that the
    // reference is made from.
    ExplodeLastInsert(drawing, work.name, placed);
    return true;
}

}  // namespace velmo
