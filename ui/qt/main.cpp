// velmo-gui [DRAWING]: the drawing window with the tool window beside it, on a DXF drawing.
//
// For the README's screenshot the program also takes --demo-auto X,Y --screenshot FILE: once
// the windows are up it presses 自動, clicks at X,Y on the drawing, and writes both windows into
// one PNG, then quits.

#include "app/NumberText.h"
#include "ui/qt/GuiSession.h"
#include "ui/qt/SettingsPlace.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

using velmo::qt::GuiSession;

std::optional<velmo::embedded::PlanePoint> ParsePoint(const QString& text) {
    const QStringList parts = text.split(',');
    if (parts.size() != 2) {
        return std::nullopt;
    }
    try {
        return velmo::embedded::PlanePoint{velmo::TextToNumber(parts[0].toStdString()),
                                           velmo::TextToNumber(parts[1].toStdString())};
    } catch (const velmo::ConversionError&) {
        return std::nullopt;
    }
}

// A left click as the window system delivers it.
void Click(QWidget& widget, QPoint at) {
    const QPointF local(at);
    const QPointF global(widget.mapToGlobal(at));
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

// The drawing window and the tool window side by side.
bool WriteScreenshot(GuiSession& session, const QString& file) {
    const QPixmap drawing = session.Window().grab();
    const QPixmap tools = session.Tools().grab();
    const int gap = 8;
    QPixmap both(drawing.width() + gap + tools.width(), std::max(drawing.height(), tools.height()));
    both.fill(QColor(60, 60, 60));
    QPainter painter(&both);
    painter.drawPixmap(0, 0, drawing);
    painter.drawPixmap(drawing.width() + gap, 0, tools);
    painter.end();
    return both.save(file, "PNG");
}

// Presses 自動, answers its prompt with a click at `at`, writes the screenshot once the command
// has ended and quits.
void RunDemo(GuiSession& session, velmo::embedded::PlanePoint at, const QString& file) {
    auto& canvas = session.Window().Canvas();
    QObject::connect(&session.Input(), &velmo::qt::InteractiveInput::WaitingChanged, &canvas,
                     [&session, &canvas, at] {
                         if (session.Input().Waiting()) {
                             QTimer::singleShot(300, &canvas, [&canvas, at] {
                                 Click(canvas, canvas.PixelOf(at));
                             });
                         }
                     });
    QTimer::singleShot(500, &session, [&session, at, file] {
        session.Form().Button10.Click();
        // The last click's place stays under the cross-hair in the picture.
        Click(session.Window().Canvas(), session.Window().Canvas().PixelOf(at));
        QApplication::processEvents();
        const int status = WriteScreenshot(session, file) ? 0 : 1;
        if (status != 0) {
            std::fprintf(stderr, "velmo-gui: cannot write %s\n", file.toLocal8Bit().constData());
        }
        QApplication::exit(status);
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("velmo-gui");
    QApplication::setApplicationDisplayName(QString::fromUtf8(velmo::kApplicationTitle.data()));

    QCommandLineParser parser;
    parser.setApplicationDescription("The drawing window and the tool window on a DXF drawing.");
    parser.addHelpOption();
    parser.addPositionalArgument("drawing", "The DXF drawing to open.", "[DRAWING]");
    QCommandLineOption demo("demo-auto", "Press 自動 and click at X,Y (for screenshots).", "X,Y");
    QCommandLineOption screenshot("screenshot", "Write both windows to FILE and quit.", "FILE");
    demo.setFlags(QCommandLineOption::HiddenFromHelp);
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(demo);
    parser.addOption(screenshot);
    parser.process(app);
    const QStringList drawings = parser.positionalArguments();
    if (drawings.size() > 1) {
        std::fprintf(stderr, "velmo-gui: one drawing at a time\n");
        return 2;
    }
    std::optional<velmo::embedded::PlanePoint> demoAt;
    if (parser.isSet(demo)) {
        demoAt = ParsePoint(parser.value(demo));
        if (!demoAt || !parser.isSet(screenshot) || drawings.isEmpty()) {
            std::fprintf(stderr, "velmo-gui: --demo-auto X,Y needs a drawing and --screenshot\n");
            return 2;
        }
    }

    GuiSession session({nullptr, velmo::qt::SettingsPlace()});
    QObject::connect(&session, &GuiSession::Closed, &app, &QApplication::quit);
    session.Show();
    if (!drawings.isEmpty() &&
        !session.Window().Open(std::filesystem::path(drawings.front().toStdU16String())) &&
        demoAt) {
        return 1;
    }
    if (demoAt) {
        RunDemo(session, *demoAt, parser.value(screenshot));
    }
    return QApplication::exec();
}
