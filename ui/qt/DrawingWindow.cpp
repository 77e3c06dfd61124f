/*
 * Turns menu choices, typed answers, dropped files and the closing of the window into changes of
 * the host's drawing, and keeps title and actions in step. Opening, saving, undoing and running a
 * command all end in DrawingStateChanged, which compares a fresh DXF snapshot with savedBytes_, so
 * savedBytes_ must be set before that call. The same snapshots, taken before and after a command,
 * form the undo steps. While running_ is set, a command may be waiting in a nested event loop, so
 * handlers here can be entered in the middle of RunCommand and check that flag first.
 */
#include "ui/qt/DrawingWindow.h"

#include "app/NumberText.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "render/Picture.h"
#include "ui/qt/PictureExport.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace velmo::qt {

namespace {

using embedded::InputAnswer;

// Goes through UTF-16 both ways, so names outside the local code page survive on Windows, where a
// plain std::string path could lose them.
QString PathText(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

std::filesystem::path PathOf(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The local .dxf file among dropped URLs.
std::optional<std::filesystem::path> DroppedDrawing(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return std::nullopt;
    }
    // The first match wins and further files in the same drop are ignored; the ending is compared
    // without case, so "PLAN.DXF" counts.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && url.toLocalFile().endsWith(".dxf", Qt::CaseInsensitive)) {
            return PathOf(url.toLocalFile());
        }
    }
    return std::nullopt;
}

// "x,y" (or "x,y,z") as typed into the command line; nothing for anything else.
std::optional<Point3> TypedPoint(const QString& text) {
    const QStringList parts = text.split(',');
    if (parts.size() < 2 || parts.size() > 3) {
        return std::nullopt;
    }
    // With two parts the loop leaves z value-initialised: "10,20" sets only p[0] = 10 and p[1] =
    // 20. One part that is no number rejects the whole text.
    Point3 p{};
    try {
        for (qsizetype i = 0; i < parts.size(); ++i) {
            p[static_cast<std::size_t>(i)] = TextToNumber(Utf8(parts[i]));
        }
    } catch (const ConversionError&) {
        return std::nullopt;
    }
    return p;
}

// Fixed notation with three decimals and no exponent, so 1234.5 reads 1234.500 in the status bar
// and the history.
QString NumberText(double value) {
    return QString::number(value, 'f', 3);
}

}  // namespace

// The order matters: BuildStrip makes the widgets the layout takes in, and BuildMenus makes the
// actions that UpdateActions enables at the end.
DrawingWindow::DrawingWindow(embedded::EmbeddedHost& host, InteractiveInput& input,
                             WindowSystem& windows, TForm1& form, QWidget* parent)
    : QMainWindow(parent), host_(host), input_(input), windows_(windows), form_(form) {
    setAcceptDrops(true);
    canvas_ = new DrawingCanvas(host_, input_, this);
    BuildStrip();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(canvas_, 1);
    layout->addWidget(history_);
    auto* line = new QWidget(central);
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(4, 2, 4, 2);
    lineLayout->addWidget(prompt_);
    lineLayout->addWidget(commandLine_, 1);
    layout->addWidget(line);
    setCentralWidget(central);
    coordinates_ = new QLabel(this);
    // Room for a long sample pair, so the status bar does not shift as the cursor moves and the
    // numbers change length.
    coordinates_->setMinimumWidth(
        coordinates_->fontMetrics().horizontalAdvance("-00000000.000, -00000000.000"));
    coordinates_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->addPermanentWidget(coordinates_);
    BuildMenus();

    connect(canvas_, &DrawingCanvas::CursorMoved, this, [this](double x, double y) {
        coordinates_->setText(NumberText(x) + ", " + NumberText(y));
    });
    // Typing over the canvas moves to the command line; insert puts the text at the cursor, so
    // what already stands there is kept.
    connect(canvas_, &DrawingCanvas::TextTyped, this, [this](const QString& text) {
        commandLine_->setFocus();
        commandLine_->insert(text);
    });
    connect(&input_, &InteractiveInput::WaitingChanged, this, &DrawingWindow::WaitingChanged);
    // Messages written for a CAD's command line begin and end with line breaks of their own.
    connect(&input_, &InteractiveInput::MessageShown, this,
            [this](const QString& text) { AddHistory(text.trimmed()); });
    connect(&input_, &InteractiveInput::Answered, this, &DrawingWindow::EchoAnswer);
    resize(900, 640);
    // A drawing the host already holds counts as saved, so the window starts unmodified even
    // though it has no file yet.
    if (host_.HasDrawing()) {
        savedBytes_ = Snapshot();
    }
    UpdateTitle();
    UpdateActions();
}

DrawingWindow::~DrawingWindow() = default;

void DrawingWindow::BuildStrip() {
    history_ = new QPlainTextEdit(this);
    history_->setReadOnly(true);
    // The oldest lines are dropped beyond 500, which bounds the memory of a long session.
    history_->setMaximumBlockCount(500);
    history_->setFocusPolicy(Qt::NoFocus);
    // Three lines of text and 10 pixels for the frame: a line spacing of 16 gives 58 pixels.
    history_->setFixedHeight(history_->fontMetrics().lineSpacing() * 3 + 10);
    prompt_ = new QLabel(this);
    commandLine_ = new QLineEdit(this);
    commandLine_->installEventFilter(this);
    connect(commandLine_, &QLineEdit::returnPressed, this, &DrawingWindow::CommandLineEntered);
}

void DrawingWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    open_ = file->addAction(tr("&Open…"), this, [this] {
        const QString name = QFileDialog::getOpenFileName(
            this, tr("Open drawing"), file_ ? PathText(file_->parent_path()) : QString(),
            tr("DXF drawings (*.dxf)"));
        if (!name.isEmpty()) {
            Open(PathOf(name));
        }
    });
    open_->setShortcut(QKeySequence::Open);
    save_ = file->addAction(tr("&Save"), this, [this] { Save(); });
    save_->setShortcut(QKeySequence::Save);
    saveAs_ = file->addAction(tr("Save &As…"), this, [this] {
        const QString name = QFileDialog::getSaveFileName(this, tr("Save drawing as"),
                                                          file_ ? PathText(*file_) : QString(),
                                                          tr("DXF drawings (*.dxf)"));
        if (!name.isEmpty()) {
            SaveAs(PathOf(name));
        }
    });
    saveAs_->setShortcut(QKeySequence::SaveAs);
    export_ = file->addAction(tr("&Export picture…"), this, [this] {
        // PNG and PDF are offered only where the renderer says it can draw PNG; otherwise the
        // filter lists SVG alone.
        const QString name = QFileDialog::getSaveFileName(
            this, tr("Export picture"), QString(),
            render::CanDraw(render::PictureFormat::kPng)
                ? tr("SVG picture (*.svg);;PNG picture (*.png);;PDF document (*.pdf)")
                : tr("SVG picture (*.svg)"));
        if (!name.isEmpty()) {
            ExportPicture(PathOf(name));
        }
    });
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    undoAction_ = edit->addAction(tr("&Undo"), this, [this] { Undo(); });
    undoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redoAction_ = edit->addAction(tr("&Redo"), this, [this] { Redo(); });
    redoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));

    QMenu* view = viewMenu_ = menuBar()->addMenu(tr("&View"));
    view->addAction(tr("Zoom &extents"), this, [this] { canvas_->ZoomExtents(); });
    // The two factors are reciprocal, so zooming in once and out once returns to the same scale.
    QAction* in = view->addAction(tr("Zoom &in"), this, [this] { canvas_->ZoomBy(1.5); });
    in->setShortcut(QKeySequence::ZoomIn);
    QAction* out = view->addAction(tr("Zoom &out"), this, [this] { canvas_->ZoomBy(1 / 1.5); });
    out->setShortcut(QKeySequence::ZoomOut);

    QMenu* split = menuBar()->addMenu(tr("&Split method"));
    // An action group is exclusive by default, so checking one method unchecks the other.
    auto* group = new QActionGroup(this);
    ears_ = split->addAction(tr("&Ears"), this,
                             [this] { form_.SetRegionSplitMethod(SplitMethod::kEars); });
    widestAngles_ = split->addAction(tr("&Widest angles"), this, [this] {
        form_.SetRegionSplitMethod(SplitMethod::kWidestAngles);
    });
    for (QAction* a : {ears_, widestAngles_}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    // The settings file may have chosen the method after the window was made.
    connect(split, &QMenu::aboutToShow, this, [this] {
        const bool widest = form_.RegionSplitMethod() == SplitMethod::kWidestAngles;
        widestAngles_->setChecked(widest);
        ears_->setChecked(!widest);
    });
    ears_->setChecked(form_.RegionSplitMethod() != SplitMethod::kWidestAngles);
    widestAngles_->setChecked(form_.RegionSplitMethod() == SplitMethod::kWidestAngles);
}

// Writes the whole drawing as DXF text, so its cost grows with the drawing. Callers make sure
// first that a drawing is loaded. Comparing snapshots works only as long as WriteDxf gives the
// same bytes for an unchanged drawing.
std::string DrawingWindow::Snapshot() const {
    return dxf::WriteDxf(host_.Drawing());
}

void DrawingWindow::ShowError(const std::string& text) {
    windows_.ShowMessageBox(std::string(kApplicationTitle), text, MessageButtons::Ok,
                            MessageIcon::Error);
}

bool DrawingWindow::MaySetDrawingAside() {
    if (!host_.HasDrawing() || !modified_) {
        return true;
    }
    const std::string name = file_ ? Utf8(PathText(file_->filename())) : "the drawing";
    switch (windows_.ShowMessageBox(std::string(kApplicationTitle),
                                    "Save the changes to " + name + "?",
                                    MessageButtons::YesNoCancel, MessageIcon::Question)) {
        case MessageAnswer::Yes:
            // A save that fails returns false here, so the caller keeps the drawing instead of
            // losing the changes.
            return Save();
        case MessageAnswer::No:
            return true;
        // Cancel and every answer other than Yes or No leave the drawing where it is.
        default:
            return false;
    }
}

bool DrawingWindow::Open(const std::filesystem::path& file) {
    // running_ is tested first, so no question about saving appears while a command is at work.
    if (running_ || !MaySetDrawingAside()) {
        return false;
    }
    try {
        host_.LoadFile(file);
    } catch (const std::exception& e) {
        ShowError("Cannot open " + Utf8(PathText(file)) + ": " + e.what());
        return false;
    }
    file_ = file;
    // The old steps hold snapshots of the previous drawing; undoing one would put that drawing in
    // place of the new one. This comes after the load, so a failed load keeps them.
    undo_.Clear();
    savedBytes_ = Snapshot();
    // False because this is another drawing; Restore passes true to keep the view.
    canvas_->DrawingReplaced(false);
    AddHistory(tr("Opened %1").arg(PathText(file)));
    DrawingStateChanged();
    return true;
}

bool DrawingWindow::Save() {
    if (!file_) {
        return false;
    }
    return SaveAs(*file_);
}

bool DrawingWindow::SaveAs(const std::filesystem::path& file) {
    if (running_ || !host_.HasDrawing()) {
        return false;
    }
    try {
        const dxf::AtomicWriteResult result = host_.SaveFile(file);
        // A missing backup is only a warning: the drawing itself was written, so the rest runs as
        // for any save.
        if (!result.backupProblem.empty()) {
            windows_.ShowMessageBox(
                std::string(kApplicationTitle),
                "Saved " + Utf8(PathText(file)) +
                    ", but the old file could not be kept as a backup: " + result.backupProblem,
                MessageButtons::Ok, MessageIcon::Warning);
        }
    } catch (const std::exception& e) {
        ShowError("Cannot save " + Utf8(PathText(file)) +
                  " (the old file is unchanged): " + e.what());
        return false;
    }
    // The new path becomes the drawing's file, so the next Save goes there. The undo steps stay,
    // and a save can still be undone past.
    file_ = file;
    savedBytes_ = Snapshot();
    AddHistory(tr("Saved %1").arg(PathText(file)));
    DrawingStateChanged();
    return true;
}

bool DrawingWindow::ExportPicture(const std::filesystem::path& file) {
    try {
        // The full qualification is needed: inside the class the plain name finds this member,
        // which hides the free function.
        velmo::qt::ExportPicture(host_, canvas_->View(), file);
    } catch (const std::exception& e) {
        ShowError("Cannot export " + Utf8(PathText(file)) + ": " + e.what());
        return false;
    }
    return true;
}

// Leaves file_ and savedBytes_ alone, so stepping back to the saved bytes clears the modified mark
// and stepping past them sets it again.
void DrawingWindow::Restore(const std::string& bytes) {
    host_.LoadDrawing(dxf::ReadDxf(bytes));
    canvas_->DrawingReplaced(true);
    DrawingStateChanged();
}

bool DrawingWindow::Undo() {
    if (!CanUndo()) {
        return false;
    }
    Restore(undo_.Undo());
    return true;
}

bool DrawingWindow::Redo() {
    if (!CanRedo()) {
        return false;
    }
    Restore(undo_.Redo());
    return true;
}

// Guards against nesting, since a waiting command lets events through and another button could be
// pressed meanwhile. The flag is set before UpdateActions and the signal, so that whoever asks
// CanUndo on hearing it gets false.
bool DrawingWindow::RunCommand(const std::function<void()>& command) {
    if (running_) {
        return false;
    }
    running_ = true;
    UpdateActions();
    emit UndoStateChanged();
    std::optional<std::string> before;
    if (host_.HasDrawing()) {
        before = Snapshot();
    }
    try {
        command();
    } catch (const std::exception& e) {
        // Nothing is rolled back: what the command changed before the error stays and becomes an
        // undo step below.
        windows_.ShowErrorBox(e.what());
    }
    running_ = false;
    canvas_->ClearHighlight();
    if (before && host_.HasDrawing()) {
        std::string after = Snapshot();
        // Equal snapshots leave no step, so a command that only asked or was cancelled does not
        // use up an undo. Without a drawing beforehand there is nothing to go back to, and no step
        // is made either.
        if (after != *before) {
            undo_.Push(std::move(*before), std::move(after));
        }
    }
    canvas_->DrawingChanged();
    DrawingStateChanged();
    if (closeAfterCommand_) {
        closeAfterCommand_ = false;
        // The close that follows can still be refused in the question about saving; without Resume
        // every prompt of later commands would then be cancelled at once.
        input_.Resume();
        // Closing waits for the event loop, so the code that called RunCommand returns before the
        // window and its listeners react.
        QTimer::singleShot(0, this, &QWidget::close);
    }
    return true;
}

void DrawingWindow::DrawingStateChanged() {
    modified_ = host_.HasDrawing() && Snapshot() != savedBytes_;
    UpdateTitle();
    UpdateActions();
    emit UndoStateChanged();
}

void DrawingWindow::UpdateTitle() {
    // Built from pointer and length, which does not rely on a terminating zero. For a modified
    // plan.dxf the title begins "plan.dxf* - ".
    QString title = QString::fromUtf8(kApplicationTitle.data(),
                                      static_cast<qsizetype>(kApplicationTitle.size()));
    if (file_) {
        title = PathText(file_->filename()) + (modified_ ? "*" : "") + " - " + title;
    }
    setWindowTitle(title);
}

// A disabled action ignores its shortcut too, so this also blocks the keys during a command.
// Export depends only on a drawing being there and stays enabled.
void DrawingWindow::UpdateActions() {
    const bool drawing = host_.HasDrawing();
    open_->setEnabled(!running_);
    save_->setEnabled(!running_ && drawing && file_.has_value());
    saveAs_->setEnabled(!running_ && drawing);
    export_->setEnabled(drawing);
    undoAction_->setEnabled(CanUndo());
    redoAction_->setEnabled(CanRedo());
}

void DrawingWindow::WaitingChanged() {
    const auto& waiting = input_.Waiting();
    // Cleared both when a prompt begins and when it ends, so half-typed text never becomes the
    // answer to the next prompt.
    commandLine_->clear();
    if (waiting) {
        prompt_->setText(QString::fromStdString(waiting->prompt));
        canvas_->setFocus();
    } else {
        prompt_->clear();
        // Keys go to the drawing again (Ctrl+Z is the drawing's undo, not the line's).
        if (commandLine_->hasFocus()) {
            canvas_->setFocus();
        }
    }
}

// An empty line answers Enter and "5,7" answers a point. Other text is echoed with a hint and
// answers nothing, so the prompt goes on waiting.
void DrawingWindow::CommandLineEntered() {
    const auto& waiting = input_.Waiting();
    const QString text = commandLine_->text().trimmed();
    commandLine_->clear();
    if (!waiting) {
        return;
    }
    if (text.isEmpty()) {
        input_.Answer(InputAnswer::Enter());
        return;
    }
    if (const std::optional<Point3> p = TypedPoint(text)) {
        input_.Answer(InputAnswer::Point(*p));
        return;
    }
    AddHistory(QString::fromStdString(waiting->prompt) + text);
    AddHistory(tr("A point is typed as x,y"));
}

bool DrawingWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only Esc in the command line is taken here: it drops the typed text and cancels a waiting
    // prompt. Returning true keeps the key from the line edit.
    if (watched == commandLine_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        commandLine_->clear();
        if (input_.Waiting()) {
            input_.Answer(InputAnswer::Escape());
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void DrawingWindow::EchoAnswer(const embedded::InputRequest& request, const InputAnswer& answer) {
    QString text;
    switch (answer.kind) {
        case InputAnswer::Kind::kPoint:
            // Only x and y are echoed, even when a z was typed; Enter leaves the prompt standing
            // alone.
            text = NumberText(answer.first[0]) + "," + NumberText(answer.first[1]);
            break;
        case InputAnswer::Kind::kWindow:
            text = NumberText(answer.first[0]) + "," + NumberText(answer.first[1]) + " - " +
                   NumberText(answer.second[0]) + "," + NumberText(answer.second[1]);
            break;
        case InputAnswer::Kind::kEnter:
            break;
        case InputAnswer::Kind::kEscape:
            text = "*Cancel*";
            break;
    }
    AddHistory(QString::fromStdString(request.prompt) + text);
}

void DrawingWindow::AddHistory(const QString& line) {
    history_->appendPlainText(line);
    // The newest line at the bottom, the ones before it above.
    history_->moveCursor(QTextCursor::End);
    history_->ensureCursorVisible();
}

// Closing during a command takes two passes: this one cancels the prompts and is ignored, then
// RunCommand closes again with running_ cleared, and only then comes the question about saving.
void DrawingWindow::closeEvent(QCloseEvent* event) {
    if (running_) {
        // The waiting prompt is cancelled; the window closes once the command has ended.
        closeAfterCommand_ = true;
        input_.CancelAll();
        event->ignore();
        return;
    }
    if (!MaySetDrawingAside()) {
        event->ignore();
        return;
    }
    event->accept();
    emit Closed();
}

void DrawingWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Without acceptance here Qt sends no drop, so other files are refused while still being
    // dragged.
    if (DroppedDrawing(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void DrawingWindow::dropEvent(QDropEvent* event) {
    if (const auto file = DroppedDrawing(event->mimeData())) {
        event->acceptProposedAction();
        // Checked at the drop rather than the drag, so the user reads why nothing opened.
        if (running_) {
            AddHistory(tr("A command is waiting for input: finish it first"));
            return;
        }
        Open(*file);
    }
}

}  // namespace velmo::qt
