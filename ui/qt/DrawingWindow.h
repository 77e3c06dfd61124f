#pragma once

// The drawing window of the desktop program: the canvas, the command strip under it (the
// history of messages, the prompt, a line for typed answers), the status bar with the cursor's
// drawing coordinates, and the menus: File (open, save atomically with a backup, export a
// picture), Edit (undo, redo), View (zoom) and the split method of the region commands.
//
// Commands run on this thread (RunCommand): one at a time, each one undo step. While a command
// waits for input the window refuses what would change the drawing under it (open, save,
// undo, redo, a dropped file); closing cancels the wait and closes once the command has ended.

#include "app/TForm1.h"
#include "app/WindowSystem.h"
#include "host/embedded/EmbeddedHost.h"
#include "ui/qt/DrawingCanvas.h"
#include "ui/qt/InteractiveInput.h"
#include "ui/qt/UndoSteps.h"

#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;

namespace velmo::qt {

class DrawingWindow : public QMainWindow {
    Q_OBJECT
public:
    DrawingWindow(embedded::EmbeddedHost& host, InteractiveInput& input, WindowSystem& windows,
                  TForm1& form, QWidget* parent = nullptr);
    ~DrawingWindow() override;

    // Opens a drawing after asking about unsaved changes; a drawing that cannot be read is
    // reported and the current one stays. False when nothing was opened.
    bool Open(const std::filesystem::path& file);
    // Saves to the drawing's file / to `file` (atomically, keeping a .bak); a failure is
    // reported and the old file stays. False when nothing was saved.
    bool Save();
    bool SaveAs(const std::filesystem::path& file);
    // A picture of the view: SVG or PNG by the extension. A failure is reported.
    bool ExportPicture(const std::filesystem::path& file);
    // The drawing as it was before the last step / after the next step undone. False when
    // there is none or a command is running.
    bool Undo();
    bool Redo();
    bool CanUndo() const { return !running_ && undo_.CanUndo(); }
    bool CanRedo() const { return !running_ && undo_.CanRedo(); }

    // Runs a command as one step: refused (false) while another runs; an error that leaves it
    // is shown in the error box. A step is kept when the drawing changed.
    bool RunCommand(const std::function<void()>& command);
    bool CommandRunning() const { return running_; }

    const std::optional<std::filesystem::path>& File() const { return file_; }
    // The drawing differs from the file it was opened from or last saved to.
    bool IsModified() const { return modified_; }

    DrawingCanvas& Canvas() const { return *canvas_; }
    QLineEdit& CommandLine() const { return *commandLine_; }
    QLabel& Prompt() const { return *prompt_; }
    QPlainTextEdit& History() const { return *history_; }
    QMenu& ViewMenu() const { return *viewMenu_; }

signals:
    // What can be undone or redone changed.
    void UndoStateChanged();
    // The window accepted its closing.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void BuildStrip();
    // Asks whether to save unsaved changes; false when the user cancels (or the save failed).
    bool MaySetDrawingAside();
    std::string Snapshot() const;
    // Puts `bytes` back as the drawing, the view kept.
    void Restore(const std::string& bytes);
    void DrawingStateChanged();
    void UpdateTitle();
    void UpdateActions();
    void WaitingChanged();
    void CommandLineEntered();
    // The prompt and its answer into the history, as a CAD's command line keeps them.
    void EchoAnswer(const embedded::InputRequest& request, const embedded::InputAnswer& answer);
    void AddHistory(const QString& line);
    void ShowError(const std::string& text);

    embedded::EmbeddedHost& host_;
    InteractiveInput& input_;
    WindowSystem& windows_;
    TForm1& form_;
    UndoSteps undo_;
    std::optional<std::filesystem::path> file_;
    std::string savedBytes_;  // the drawing as the file holds it
    bool modified_ = false;
    bool running_ = false;
    bool closeAfterCommand_ = false;

    DrawingCanvas* canvas_ = nullptr;
    QPlainTextEdit* history_ = nullptr;
    QLabel* prompt_ = nullptr;
    QLineEdit* commandLine_ = nullptr;
    QLabel* coordinates_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QAction* open_ = nullptr;
    QAction* save_ = nullptr;
    QAction* saveAs_ = nullptr;
    QAction* export_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    QAction* ears_ = nullptr;
    QAction* widestAngles_ = nullptr;
};

}  // namespace velmo::qt
