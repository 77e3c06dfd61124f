// The click handlers of the splitting commands: each runs the command preamble, takes the
// user's picks, reads its settings from the controls and hands the work to the commands.

#include "annotate/BaselineEntities.h"
#include "app/NumberText.h"
#include "app/TForm1.h"
#include "host/HostSteps.h"
#include "host/Points.h"
#include "table/AreaData.h"
#include "table/AreaTable.h"

#include <optional>

namespace velmo {

// Turns presses of the splitting buttons into calls of the free splitting functions in velmo, and
// records how each press ended. A handler first marks the outcome as not done and empties the
// measure report, then gives up if the CAD is not running, and only after that runs the drawing
// preamble and asks for picks. The picks go to a helper that reads the controls afresh, checks the
// CAD again and passes on the settings, the number marks and the report to fill. The helper's bool
// decides between Done and NotDone.
int TForm1::NumberMarks::Number() {
    return form_.UpDown4.Position();
}
int TForm1::NumberMarks::TypedNumber() {
    // Reads the edit's text, not the up-down's position: "12" gives 12, while an empty box or
    // "1.0" gives 0.
    return ParseInteger(form_.Edit16.Text()).value_or(0);
}
double TForm1::NumberMarks::Radius() {
    // Throws ConversionError when the edit holds no finite number, so a caller must be ready for
    // the measuring to stop here.
    return TextToNumber(form_.Edit6.Text());
}
double TForm1::NumberMarks::TextHeight() {
    return TextToNumber(form_.Edit5.Text());
}
void TForm1::NumberMarks::Advance() {
    form_.UpDown4.SetPosition(form_.UpDown4.Position() + 1);
}

void TForm1::ConnectHost(HostConnector& connector, WindowTransport& transport) {
    connector_ = &connector;
    transport_ = &transport;
}

bool TForm1::IsHostRunning() {
    // The null test comes first because no connector exists before ConnectHost; the qualifier is
    // needed since this member hides the free function of the same name.
    return connector_ != nullptr && velmo::IsHostRunning(*connector_);
}

void TForm1::BeginCommand() {
    // Set at the start so that a handler left by an exception reports a failure and not the result
    // of the previous command.
    NotDone("the command did not finish");
}

void TForm1::Done() {
    outcome_ = {true, {}};
}

void TForm1::NotDone(std::string reason) {
    outcome_ = {false, std::move(reason)};
}

// Call it only after IsHostRunning gave true: transport_ is null until ConnectHost sets it
// together with connector_.
void TForm1::StartDrawingCommand() {
    BaselineEntityIds().clear();
    RecordBaselineEntities() = false;
    Button9.SetEnabled(false);
    transport_->SendCopyDataCommand("\x03");
}

MeasureSettings TForm1::ReadMeasureSettings() {
    MeasureSettings settings;
    settings.textHeight = TextToNumber(Edit3.Text());
    settings.scale = TextToNumber(Edit8.Text());
    // Only item 1 means the base-height method; any other index, also -1 for no choice, counts as
    // three sides.
    settings.threeSides = RadioGroup1.ItemIndex() != 1;
    settings.splitMethod = splitMethod_;
    settings.annotation.rounding = {Keta1, Marume1};
    settings.annotation.textLayer = Edit12.Text();
    settings.annotation.sideLayer = Edit15.Text();
    settings.annotation.heightLayer = Edit19.Text();
    // The table settings are captured by copy because the function leaves with the returned
    // settings and outlives the local.
    const AreaTableSettings table = ReadTableRounding();
    // The triangle goes the way the table takes it: as its area data record.
    settings.writtenArea = [table](const std::array<double, 3>& sides) {
        const AreaTableRow row = AreaTableRowOf(sides, table);
        return WrittenArea{row.value, row.area};
    };
    return settings;
}

AreaTableSettings TForm1::ReadTableRounding() {
    AreaTableSettings table;
    table.threeSides = RadioGroup1.ItemIndex() != 1;
    table.scale = TextToNumber(Edit8.Text());
    table.length = {Keta1, Marume1};
    table.area = {keta2, Marume2};
    table.total = {keta3, Marume3};
    return table;
}

void TForm1::Button10Click(TObject& Sender) {
    // One handler serves several buttons, and only a press of Button12 splits without annotation.
    const bool annotate = &Sender != &Button12;
    BeginCommand();
    report_ = {};
    if (!IsHostRunning()) {
        NotDone(kNoCad);
        return;
    }
    StartDrawingCommand();
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    try {
        const UserInputPtr input = drawing->FetchUserInput();
        const Point3 pick = input->AskPoint(std::nullopt, "領域内の１点を指示 : ");
        input->ShowCommandMessage("\r\n点が指示されました.\r\n");
        // The settings are read inside this try, so an edit without a valid number ends as NotDone
        // with the ConversionError's text.
        if (SplitRegion(*SharedApplication(), FromHostPoint(pick), annotate)) {
            Done();
        } else {
            NotDone("the region around the point was not split");
        }
    } catch (const std::exception& e) {
        // A cancelled pick or any failure ends the command without a message box; what was
        // drawn stays.
        NotDone(e.what());
    }
}

bool TForm1::SplitRegion(Application& application, const TAcadPoint& pick, bool annotate) {
    const MeasureSettings settings = ReadMeasureSettings();
    // Asked again because the pick waited on the user, and the CAD may have closed meanwhile.
    if (!IsHostRunning()) {
        return false;
    }
    return velmo::SplitRegion(application, pick, annotate, settings, windows_, marks_, &report_);
}

void TForm1::Button13Click(TObject&) {
    BeginCommand();
    report_ = {};
    if (!IsHostRunning()) {
        NotDone(kNoCad);
        return;
    }
    StartDrawingCommand();
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    TempSelectionSet selection(*drawing);
    selection->PickOnScreen(SelectionFilter::None());
    // An empty selection is ruled out first, so CollectSegmentGroup runs only on one with items.
    if (selection->CountItems() == 0 || !CollectSegmentGroup(*selection)) {
        NotDone("no line or polyline was selected");
    } else if (MeasureSegmentGroup(*SharedApplication())) {
        Done();
    } else {
        NotDone("the selected segments form no triangle");
    }
}

bool TForm1::MeasureSegmentGroup(Application& application) {
    // No try surrounds this call: a ConversionError leaves the handler, and the outcome stays at
    // the one BeginCommand set.
    const MeasureSettings settings = ReadMeasureSettings();
    if (!IsHostRunning()) {
        return false;
    }
    const DocumentPtr drawing = application.FetchActiveDrawing();
    return velmo::MeasureSegmentGroup(*drawing, settings, windows_, application.FetchMainWindow(),
                                      marks_, &report_);
}

void TForm1::Button8Click(TObject&) {
    BeginCommand();
    report_ = {};
    if (!IsHostRunning()) {
        NotDone(kNoCad);
        return;
    }
    StartDrawingCommand();
    const DocumentPtr drawing = AttachHost(*connector_, windows_);
    std::optional<TAcadLine> side1;
    std::optional<TAcadLine> side2;
    {
        // The guard lives only in this block, so it is gone before MeasureTwoSides draws.
        SnapGuard snap(*drawing);
        try {
            const UserInputPtr input = drawing->FetchUserInput();
            Point3 pick{};
            side1 = ReadPickedSide(*drawing, input->AskEntity("三角形の1辺を選択 : ", pick), pick);
            // A first pick that gives no side skips the second question.
            if (side1) {
                side2 = ReadPickedSide(*drawing, input->AskEntity("三角形の他の1辺を選択 : ", pick),
                                       pick);
            }
            if (!side1 || !side2) {
                NotDone("the pick is not a line or a polyline segment");
            }
        } catch (const std::exception& e) {
            // A cancelled or failed pick ends the picking.
            NotDone(e.what());
        }
    }
    // After a cancelled or unusable pick at least one side is empty, and the reason set above
    // stands.
    if (side1 && side2) {
        if (MeasureTwoSides(*drawing, *side1, *side2)) {
            Done();
        } else {
            NotDone("2 線分の端点がつながっていません．");
        }
    }
}

bool TForm1::MeasureTwoSides(Document& drawing, const TAcadLine& side1, const TAcadLine& side2) {
    const MeasureSettings settings = ReadMeasureSettings();
    if (!IsHostRunning()) {
        return false;
    }
    return velmo::MeasureTwoSides(drawing, side1, side2, settings, windows_,
                                  SharedApplication()->FetchMainWindow(), marks_, &report_);
}

}  // namespace velmo
