// The click handlers of the area table and the drafting tools: each runs its part of the command
// preamble, takes the user's picks, reads its settings from the controls and hands the work to
// the table and the commands.

#include "annotate/BaselineEntities.h"
#include "app/NumberText.h"
#include "app/TForm1.h"
#include "commands/DraftingTools.h"
#include "host/HostSteps.h"
#include "host/Points.h"
#include "host/TextSplit.h"
#include "table/AreaData.h"
#include "table/AreaTable.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace velmo {

namespace {

constexpr int kExportWaitRounds = 101;
constexpr int kExportWaitMs = 10;
constexpr int kExportSettleMs = 100;

// `path` between double quotes for a file-name prompt; nothing when it holds a double quote or
// a control character, which would end the name early or run something else.
std::optional<std::string> QuotedPathForCommandLine(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    const std::string text(utf8.begin(), utf8.end());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || u < 0x20 || u == 0x7f) {
            return std::nullopt;
        }
    }
    return "\"" + text + "\"";
}

}  // namespace

void TForm1::Button3Click(TObject&) {
    tableReport_ = {};
    tableArea_ = 0.0;
    if (!IsHostRunning()) {
        return;
    }
    BaselineEntityIds().clear();
    RecordBaselineEntities() = false;
    Button9.SetEnabled(false);
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    TempSelectionSet selection(*drawing);
    selection->ClearSet();
    const SelectionFilter texts = SelectionFilter::EntityType("TEXT");
    if (CheckBox2.Checked()) {
        selection->SelectByMode(kSelectAll, Point3{}, Point3{}, texts);
    } else {
        try {
            selection->PickOnScreen(texts);
        } catch (const HostCancelled&) {
            // A cancelled selection selects nothing.
            return;
        }
    }
    if (selection->CountItems() == 0) {
        return;
    }
    std::vector<std::string> records = CollectAreaData(*selection);
    if (records.empty()) {
        windows_.ShowMessageBox(kCaptionAcad, "求積データが見つかりません．", MessageButtons::Ok,
                                MessageIcon::None);
        windows_.BringToFront(SharedApplication()->FetchMainWindow());
        return;
    }
    SortAreaData(records);
    if (checkTableOutlines_) {
        const AreaTableSettings table = ReadTableRounding();
        tableReport_ = MeasureNumberOutlines(*drawing, *selection, TextToNumber(Edit6.Text()),
                                             table.scale, windows_);
        tableArea_ = 0.0;
        for (const std::string& record : records) {
            tableArea_ += AreaTableRowOf(SplitAreaRecord(record).sides, table).area;
        }
    }
    DrawAreaTable(*drawing, records);
}

void TForm1::DrawAreaTable(Document& drawing, const std::vector<std::string>& records) {
    AreaTableSettings settings;
    settings.threeSides = RadioGroup1.ItemIndex() != 1;
    settings.textHeight = TextToNumber(Edit9.Text());
    settings.rowHeight = TextToNumber(Edit10.Text());
    std::vector<std::string> widths;
    SplitCommaList(settings.threeSides ? Edit11.Text() : Edit20.Text(), widths);
    for (const std::string& width : widths) {
        settings.widths.push_back(TextToNumber(width));
    }
    settings.scale = TextToNumber(Edit8.Text());
    settings.layer = Edit12.Text();
    settings.length = {Keta1, Marume1};
    settings.area = {keta2, Marume2};
    settings.total = {keta3, Marume3};
    velmo::DrawAreaTable(drawing, records, settings, windows_);
}

void TForm1::Button4Click(TObject&) {
    UpDown4.SetPosition(1);
    if (!IsHostRunning()) {
        return;
    }
    transport_->SendCopyDataCommand("\x03");
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    TempSelectionSet selection(*drawing);
    selection->ClearSet();
    selection->SelectByMode(kSelectAll, Point3{}, Point3{}, SelectionFilter::EntityType("TEXT"));
    if (selection->CountItems() == 0) {
        return;
    }
    std::vector<std::string> records = CollectAreaData(*selection);
    SortAreaData(records);
    if (const auto next = NextNumberAfter(records)) {
        UpDown4.SetPosition(*next);
    }
}

void TForm1::Button1Click(TObject&) {
    if (!IsHostRunning()) {
        return;
    }
    transport_->SendCopyDataCommand("\x03");
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    try {
        std::optional<PickedBaseline> baseline;
        {
            SnapGuard snap(*drawing);
            Point3 pick{};
            const EntityPtr entity = drawing->FetchUserInput()->AskEntity("基準線を選択 : ", pick);
            baseline = ReadPickedBaseline(*drawing, entity, pick);
        }
        if (baseline) {
            BuildBaselineTriangle(*drawing, baseline->pick, baseline->start, baseline->end);
        }
    } catch (const std::exception&) {
        // A cancelled pick, a text that is not a number or any failure ends the command
        // silently; what was drawn stays.
    }
}

void TForm1::BuildBaselineTriangle(Document& drawing, const TAcadPoint& P, const TAcadPoint& A,
                                   const TAcadPoint& B) {
    BaselineSettings settings;
    settings.measure = ReadMeasureSettings();
    const double multiplier = TextToNumber(Edit17.Text());
    settings.sideA = TextToNumber(Edit1.Text()) * multiplier;
    settings.sideB = TextToNumber(Edit2.Text()) * multiplier;
    settings.autoSide = CheckBox1.Checked();
    if (!IsHostRunning()) {
        return;
    }
    velmo::BuildBaselineTriangle(drawing, P, A, B, settings, windows_,
                                 SharedApplication()->FetchMainWindow(), *transport_, marks_,
                                 [this](const TAcadTriangle& triangle) {
                                     pt3_temp = {triangle.p1, triangle.p2, triangle.p3};
                                     Button9.SetEnabled(true);
                                 });
}

void TForm1::Button9Click(TObject&) {
    if (!IsHostRunning()) {
        return;
    }
    transport_->SendCopyDataCommand("\x03");
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    const MeasureSettings settings = ReadMeasureSettings();
    const AngleSettings angles = ReadAngleSettings(*drawing);
    const auto apex = ExchangedApex({pt3_temp[0], pt3_temp[1], pt3_temp[2]});
    if (!apex) {
        return;
    }
    pt3_temp[2] = *apex;
    UpDown4.SetPosition(UpDown4.Position() - 1);
    RedrawBaselineTriangle(*drawing, {pt3_temp[0], pt3_temp[1], pt3_temp[2]}, settings,
                           {angles.base, angles.direction}, marks_);
}

void TForm1::Button2Click(TObject&) {
    if (!IsHostRunning()) {
        return;
    }
    StartDrawingCommand();
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    SnapGuard snap(*drawing);
    try {
        Point3 pick{};
        const EntityPtr entity =
            drawing->FetchUserInput()->AskEntity("回転するTEXTを選択 : ", pick);
        if (entity->ReadClassName() != "AcDbText") {
            windows_.ShowMessageBox(kCaptionAcad, "TEXTではありません．", MessageButtons::Ok,
                                    MessageIcon::None);
            windows_.BringToFront(SharedApplication()->FetchMainWindow());
            return;
        }
        double degrees = 0.0;
        try {
            degrees = TextToNumber(Edit13.Text());
        } catch (const ConversionError&) {
            // An angle that is not a number turns by 0.
        }
        RotateTextAboutAnchor(*AsText(entity), degrees);
    } catch (const std::exception&) {
        // A cancelled pick or a failure ends the command silently.
    }
}

void TForm1::Button5Click(TObject&) {
    if (!IsHostRunning()) {
        return;
    }
    StartDrawingCommand();
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    LeaderSettings leader;
    leader.arrow = CheckBox3.Checked();
    if (leader.arrow) {
        // Read before anything moves, so that a size that is not a number stops the command
        // with nothing half done.
        leader.arrowSize = TextToNumber(Edit14.Text());
    }
    const auto mark = SelectNumberMark(*drawing);
    if (!mark) {
        return;
    }
    MoveNumberMark(*drawing, *mark, leader, windows_);
}

void TForm1::Button11Click(TObject&) {
    if (!IsHostRunning()) {
        return;
    }
    StartDrawingCommand();
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    SnapGuard snap(*drawing);
    try {
        Point3 pick{};
        const EntityPtr entity =
            drawing->FetchUserInput()->AskEntity("長さ記入の1辺を選択 : ", pick);
        if (const auto side = ReadPickedSide(*drawing, entity, pick)) {
            WriteLengthOfSide(*drawing, *side, ReadMeasureSettings());
        }
    } catch (const std::exception&) {
        // A cancelled pick, another kind of entity, a text that is not a number or a failure
        // ends the command without a label.
    }
}

void TForm1::Button14Click(TObject&) {
    std::filesystem::path exportFile = windows_.ProgramPath();
    exportFile.replace_extension(".dxf");
    std::error_code ignored;
    std::filesystem::remove(exportFile, ignored);
    if (transport_ == nullptr || !transport_->ActivateIjcadWindow()) {
        return;
    }
    transport_->TypeIntoCommandLine("\x1b\x1b_SELECT ALL \r\x1b");
    if (transport_->CountLastSelection() <= 0) {
        return;
    }
    const auto quoted = QuotedPathForCommandLine(exportFile);
    if (!quoted) {
        return;
    }
    transport_->TypeIntoCommandLine("_FILEDIA 0 ");
    transport_->TypeIntoCommandLine("_DXFOUT " + *quoted + "\r");
    transport_->TypeIntoCommandLine("O P \r");
    transport_->TypeIntoCommandLine("V 2000 16\r");
    transport_->TypeIntoCommandLine("_FILEDIA 1 ");
    for (int round = 0; round < kExportWaitRounds; ++round) {
        windows_.Sleep(kExportWaitMs);
        windows_.ProcessMessages();
        if (std::filesystem::exists(exportFile, ignored)) {
            windows_.Sleep(kExportSettleMs);
            break;
        }
    }
    transport_->TypeIntoCommandLine("_FILEDIA 1 ");
}

void TForm1::Button7Click(TObject&) {
    if (windows_.ShowMessageBox(kCaptionIj, "UNDO しますか？", MessageButtons::YesNo,
                                MessageIcon::Question) != MessageAnswer::Yes) {
        return;
    }
    UpDown4.SetPosition(UpDown4.Position() - 1);
    if (transport_ != nullptr) {
        transport_->UndoToLastMark();
    }
}

}  // namespace velmo
