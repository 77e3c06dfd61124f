// The click handlers of the area table and the drafting tools: each runs its part of the command
// preamble, takes the user's picks, reads its settings from the controls and hands the work to
// the table and the commands.

#include "annotate/BaselineEntities.h"
#include "annotate/TriangleTag.h"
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

// Button14Click looks for the export file up to 101 times with a 10 ms sleep before each look, so
// it waits about 1010 ms plus the time spent handling messages.
constexpr int kExportWaitRounds = 101;
constexpr int kExportWaitMs = 10;
// A file can be seen before it is completely written, so this pause follows the first sighting.
constexpr int kExportSettleMs = 100;

// `path` between double quotes for a file-name prompt; nothing when it holds a double quote or
// a control character, which would end the name early or run something else.
std::optional<std::string> QuotedPathForCommandLine(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    const std::string text(utf8.begin(), utf8.end());
    for (char c : text) {
        // Plain char may be signed. Without the cast, the UTF-8 bytes of a Japanese folder name,
        // all 0x80 or above, would be negative, pass the test for below 0x20 and get the path
        // refused.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || u < 0x20 || u == 0x7f) {
            return std::nullopt;
        }
    }
    return "\"" + text + "\"";
}

}  // namespace

void TForm1::Button3Click(TObject&) {
    BeginCommand();
    // Both results are reset before the first early return, so a run that stops never shows the
    // report or area of an earlier table.
    tableReport_ = {};
    tableArea_ = 0.0;
    if (!IsHostRunning()) {
        NotDone(kNoCad);
        return;
    }
    // Button9 works on the corners that the last baseline build left in pt3_temp. It is switched
    // off here, whether or not a table gets drawn; the callback in BuildBaselineTriangle switches
    // it on again.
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
        // An Escape here ends the command as it ends 群選択's selection.
        selection->PickOnScreen(texts);
    }
    if (selection->CountItems() == 0) {
        NotDone("no text was selected");
        return;
    }
    // Texts may be selected and still give no area records, so this case is tested apart from the
    // empty selection above.
    std::vector<std::string> records = CollectAreaData(*selection);
    if (records.empty()) {
        windows_.ShowMessageBox(kCaptionAcad, "求積データが見つかりません．", MessageButtons::Ok,
                                MessageIcon::None);
        windows_.BringToFront(SharedApplication()->FetchMainWindow());
        NotDone("求積データが見つかりません．");
        return;
    }
    // The records are sorted in place, so the drawn table and the sum further down both take them
    // in this order.
    SortAreaData(records);
    if (checkTableOutlines_) {
        tableReport_ = MeasureNumberOutlines(*drawing, *selection, TextToNumber(Edit6.Text()),
                                             TextToNumber(Edit8.Text()), windows_);
    }
    if (!DrawAreaTable(*drawing, records)) {
        NotDone("the table was not placed");
        return;
    }
    // The total is summed from the records with AreaTableRowOf under ReadTableRounding's settings,
    // not read back from the drawing. It comes after the table is placed, so a table that was not
    // placed leaves the area at 0.
    if (checkTableOutlines_) {
        const AreaTableSettings table = ReadTableRounding();
        tableArea_ = 0.0;
        for (const std::string& record : records) {
            tableArea_ += AreaTableRowOf(SplitAreaRecord(record).sides, table).area;
        }
    }
    Done();
}

// Collects all settings from the controls before the free function of the same name is called. A
// text that is not a number therefore throws while nothing of the table has been drawn yet.
bool TForm1::DrawAreaTable(Document& drawing, const std::vector<std::string>& records) {
    AreaTableSettings settings;
    // Only index 1 picks the other layout; any other index, −1 included, gives three sides.
    settings.threeSides = RadioGroup1.ItemIndex() != 1;
    settings.textHeight = TextToNumber(Edit9.Text());
    settings.rowHeight = TextToNumber(Edit10.Text());
    std::vector<std::string> widths;
    // Each layout has its own comma list of widths, and their order in the text is kept. An entry
    // that is not a number throws like the other settings.
    SplitCommaList(settings.threeSides ? Edit11.Text() : Edit20.Text(), widths);
    for (const std::string& width : widths) {
        settings.widths.push_back(TextToNumber(width));
    }
    settings.scale = TextToNumber(Edit8.Text());
    settings.layer = Edit12.Text();
    settings.length = {Keta1, Marume1};
    settings.area = {keta2, Marume2};
    settings.total = {keta3, Marume3};
    // The velmo:: is needed: inside the class the bare name finds this member, which hides the
    // free function and does not take these arguments.
    return velmo::DrawAreaTable(drawing, records, settings, windows_);
}

void TForm1::Button4Click(TObject&) {
    BeginCommand();
    // The counter starts at 1 and keeps that value when no host runs, no tagged text exists or the
    // texts give no records. Otherwise NextTriangleNumber replaces it at the end.
    UpDown4.SetPosition(1);
    if (!IsHostRunning()) {
        NotDone(kNoCad);
        return;
    }
    transport_->SendCopyDataCommand("\x03");
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    TempSelectionSet selection(*drawing);
    selection->ClearSet();
    // Only a text with a triangle tag gives a number, so the others are left out of the set.
    selection->SelectByMode(kSelectAll, Point3{}, Point3{},
                            SelectionFilter::EntityTypeWithData("TEXT", kTriangleTagApplication));
    // Success is reported before the set is counted, since a drawing without tagged texts is a
    // valid result: numbering starts at 1.
    Done();
    if (selection->CountItems() == 0) {
        return;
    }
    const std::vector<std::string> records = CollectAreaData(*selection);
    if (!records.empty()) {
        UpDown4.SetPosition(NextTriangleNumber(records));
    }
}

void TForm1::Button1Click(TObject&) {
    BeginCommand();
    if (!IsHostRunning()) {
        NotDone(kNoCad);
        return;
    }
    transport_->SendCopyDataCommand("\x03");
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    try {
        std::optional<PickedBaseline> baseline;
        {
            // This block limits the guard to the pick and its reading, so it is gone before the
            // triangle is built. The baseline is declared outside to outlive it.
            SnapGuard snap(*drawing);
            Point3 pick{};
            const EntityPtr entity = drawing->FetchUserInput()->AskEntity("基準線を選択 : ", pick);
            baseline = ReadPickedBaseline(*drawing, entity, pick);
        }
        if (!baseline) {
            NotDone("the pick is not a line or a polyline segment");
        } else if (BuildBaselineTriangle(*drawing, baseline->pick, baseline->start,
                                         baseline->end)) {
            Done();
        } else {
            NotDone("no triangle was built on the baseline");
        }
    } catch (const std::exception& e) {
        // A cancelled pick, a text that is not a number or any failure ends the command
        // without a message box; what was drawn stays.
        NotDone(e.what());
    }
}

bool TForm1::BuildBaselineTriangle(Document& drawing, const TAcadPoint& P, const TAcadPoint& A,
                                   const TAcadPoint& B) {
    BaselineSettings settings;
    settings.measure = ReadMeasureSettings();
    const double multiplier = TextToNumber(Edit17.Text());
    // Both sides are scaled by the same factor: 3.5 in Edit1 with 1000 in Edit17 gives a side of
    // 3500.
    settings.sideA = TextToNumber(Edit1.Text()) * multiplier;
    settings.sideB = TextToNumber(Edit2.Text()) * multiplier;
    settings.autoSide = CheckBox1.Checked();
    // Button1Click tested this before the pick, but the pick waits for the user as long as it
    // takes, and the host may have been closed meanwhile.
    if (!IsHostRunning()) {
        return false;
    }
    return velmo::BuildBaselineTriangle(drawing, P, A, B, settings, windows_,
                                        SharedApplication()->FetchMainWindow(), *transport_, marks_,
                                        [this](const TAcadTriangle& triangle) {
                                            // Keeps the corners in the order p1, p2, p3, which
                                            // Button9Click relies on: it replaces the third and
                                            // leaves the first two. Only now is there a triangle
                                            // to exchange, so the button is enabled here.
                                            pt3_temp = {triangle.p1, triangle.p2, triangle.p3};
                                            Button9.SetEnabled(true);
                                        });
}

void TForm1::Button9Click(TObject&) {
    BeginCommand();
    if (!IsHostRunning()) {
        NotDone(kNoCad);
        return;
    }
    transport_->SendCopyDataCommand("\x03");
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    // Settings are read before pt3_temp or the counter changes, so a failure while reading them
    // leaves both as they were.
    const MeasureSettings settings = ReadMeasureSettings();
    const AngleSettings angles = ReadAngleSettings(*drawing);
    const auto apex = ExchangedApex({pt3_temp[0], pt3_temp[1], pt3_temp[2]});
    if (!apex) {
        NotDone("the exchanged sides build no triangle");
        return;
    }
    // The new apex is stored, so another click starts from the exchanged triangle and not from the
    // first one. This and the counter's step back happen only once an apex was found.
    pt3_temp[2] = *apex;
    UpDown4.SetPosition(UpDown4.Position() - 1);
    RedrawBaselineTriangle(*drawing, {pt3_temp[0], pt3_temp[1], pt3_temp[2]}, settings,
                           {angles.base, angles.direction}, marks_);
    Done();
}

void TForm1::Button2Click(TObject&) {
    BeginCommand();
    if (!IsHostRunning()) {
        NotDone(kNoCad);
        return;
    }
    StartDrawingCommand();
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    SnapGuard snap(*drawing);
    try {
        Point3 pick{};
        const EntityPtr entity =
            drawing->FetchUserInput()->AskEntity("回転するTEXTを選択 : ", pick);
        // The class name is tested before AsText is used on the entity. Multiline text has the
        // class name AcDbMText and is refused too.
        if (entity->ReadClassName() != "AcDbText") {
            windows_.ShowMessageBox(kCaptionAcad, "TEXTではありません．", MessageButtons::Ok,
                                    MessageIcon::None);
            windows_.BringToFront(SharedApplication()->FetchMainWindow());
            NotDone("TEXTではありません．");
            return;
        }
        double degrees = 0.0;
        // This inner try keeps a bad angle away from the outer handler, which would end the
        // command as not done. Here degrees stays 0.0 and the command still ends with Done.
        try {
            degrees = TextToNumber(Edit13.Text());
        } catch (const ConversionError&) {
            // An angle that is not a number turns by 0.
        }
        RotateTextAboutAnchor(*AsText(entity), degrees);
        Done();
    } catch (const std::exception& e) {
        // A cancelled pick or a failure ends the command without a message box.
        NotDone(e.what());
    }
}

void TForm1::Button5Click(TObject&) {
    BeginCommand();
    if (!IsHostRunning()) {
        NotDone(kNoCad);
        return;
    }
    StartDrawingCommand();
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    LeaderSettings leader;
    leader.arrow = CheckBox3.Checked();
    // Edit14 is read only when an arrow is wanted, so its text does not matter otherwise.
    if (leader.arrow) {
        // Read before anything moves, so that a size that is not a number stops the command
        // with nothing half done.
        leader.arrowSize = TextToNumber(Edit14.Text());
    }
    const auto mark = SelectNumberMark(*drawing);
    if (!mark) {
        NotDone("the selection is not one number text and its circle");
        return;
    }
    MoveNumberMark(*drawing, *mark, leader, windows_);
    Done();
}

void TForm1::Button11Click(TObject&) {
    BeginCommand();
    if (!IsHostRunning()) {
        NotDone(kNoCad);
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
            // A side that has its label already is left as it is: its length is written.
            WriteLengthOfSide(*drawing, *side, ReadMeasureSettings());
            Done();
        } else {
            NotDone("the pick is not a line or a polyline segment");
        }
    } catch (const std::exception& e) {
        // A cancelled pick, another kind of entity, a text that is not a number or a failure
        // ends the command without a label.
        NotDone(e.what());
    }
}

void TForm1::Button14Click(TObject&) {
    BeginCommand();
    // The export goes beside the program under the same name: tool.exe gives tool.dxf.
    std::filesystem::path exportFile = windows_.ProgramPath();
    exportFile.replace_extension(".dxf");
    std::error_code ignored;
    // The old export must go first, because the wait below takes the file's existence as the sign
    // that the new one was written.
    std::filesystem::remove(exportFile, ignored);
    if (transport_ == nullptr || !transport_->ActivateIjcadWindow()) {
        NotDone("no IJCAD window is open");
        return;
    }
    // Two Escapes cancel a command that is still running. The selection made here becomes the
    // previous selection, which the export picks up below with P.
    transport_->TypeIntoCommandLine("\x1b\x1b_SELECT ALL \r\x1b");
    if (transport_->CountLastSelection() <= 0) {
        NotDone("nothing was selected for the export");
        return;
    }
    // Tested before FILEDIA is set to 0, so a refused path leaves that setting untouched.
    const auto quoted = QuotedPathForCommandLine(exportFile);
    if (!quoted) {
        NotDone("the export file's path cannot be typed into a command line");
        return;
    }
    // With FILEDIA at 0 the export asks for its file name on the command line instead of in a
    // dialog, so the name can be typed.
    transport_->TypeIntoCommandLine("_FILEDIA 0 ");
    transport_->TypeIntoCommandLine("_DXFOUT " + *quoted + "\r");
    // Answers the prompts of DXFOUT: O chooses objects, P takes the previous selection and Return
    // closes it. The next line gives the version and 16 decimal places.
    transport_->TypeIntoCommandLine("O P \r");
    transport_->TypeIntoCommandLine("V 2000 16\r");
    transport_->TypeIntoCommandLine("_FILEDIA 1 ");
    for (int round = 0; round < kExportWaitRounds; ++round) {
        windows_.Sleep(kExportWaitMs);
        // Handling messages in each round keeps the tool window responding during the wait.
        windows_.ProcessMessages();
        if (std::filesystem::exists(exportFile, ignored)) {
            windows_.Sleep(kExportSettleMs);
            break;
        }
    }
    transport_->TypeIntoCommandLine("_FILEDIA 1 ");
    Done();
}

void TForm1::Button7Click(TObject&) {
    BeginCommand();
    if (windows_.ShowMessageBox(kCaptionIj, "UNDO しますか？", MessageButtons::YesNo,
                                MessageIcon::Question) != MessageAnswer::Yes) {
        NotDone("the undo was not confirmed");
        return;
    }
    // When hostUndo_ is set it replaces the transport, and the counter steps back only after it
    // reports that something was undone.
    if (hostUndo_) {
        if (!hostUndo_()) {
            NotDone("there is nothing to undo");
            return;
        }
        UpDown4.SetPosition(UpDown4.Position() - 1);
        Done();
        return;
    }
    UpDown4.SetPosition(UpDown4.Position() - 1);
    if (transport_ != nullptr) {
        transport_->UndoToLastMark();
    }
    Done();
}

}  // namespace velmo
