// "Export picture…": PNG and SVG of the view on white, chosen by the extension, written whole
// or not at all.

#include "ui/qt/PictureExport.h"

#include "tests/dxf/DxfTestSupport.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>

namespace velmo::qt {
namespace {

namespace fs = std::filesystem;

// A red line across the middle and a text, shown (0, 0) to (100, 100) over 200 × 200 pixels.
struct ExportFixture : testing::Test {
    // The line at y 50 falls on the middle row of the picture. Colour 1 is red in DXF, which the
    // PNG test looks for.
    ExportFixture() {
        auto doc = dxf::ReadDxf(dxf::test::DrawingFromParts({}));
        doc->CreateLine(dxf::Space::Model(), {10, 50, 0}, {90, 50, 0})
            .WriteInteger(dxf::gc::kColor, 1);
        doc->CreateText(dxf::Space::Model(), "面積 12.5", {10, 70, 0}, 8.0);
        host.LoadDrawing(std::move(doc));
        EXPECT_TRUE(folder.isValid());
    }

    fs::path In(const char* name) const { return fs::path(folder.path().toStdString()) / name; }

    embedded::EmbeddedHost host;
    // Centre (50, 50) and a height of 100 units over 200 pixels make 2 pixels to a unit.
    ViewTransform view{QSize(200, 200), {50.0, 50.0}, 100.0};
    QTemporaryDir folder;
};

TEST_F(ExportFixture, PngIsTheViewOnWhite) {
    const fs::path file = In("plan.PNG");
    ExportPicture(host, view, file);
    const QImage image(QString::fromStdString(file.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(200, 200));
    // This pixel is about drawing point (2.5, 97.5), clear of the line and the text, so it shows
    // the opaque white ground.
    EXPECT_EQ(image.pixel(5, 5), 0xFFFFFFFFu);
    bool red = false;
    // The line lies at row (100 - 50) * 2 = 100. Two rows either side allow for rounding and line
    // width.
    for (int y = 98; y <= 102; ++y) {
        red = red || image.pixel(100, y) == 0xFFFF0000u;
    }
    EXPECT_TRUE(red);
    EXPECT_FALSE(fs::exists(dxf::TemporaryPathOf(file)));
}

TEST_F(ExportFixture, SvgParsesAndHoldsTheLinesAndTheText) {
    const fs::path file = In("plan.svg");
    ExportPicture(host, view, file);
    QFile svg(QString::fromStdString(file.string()));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    std::set<QString> elements;
    QString text;
    // Reads to the end, because an error further down is unknown until the reader gets there.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            elements.insert(xml.name().toString());
            if (xml.name() == QStringLiteral("text")) {
                // Child elements are included, so text split into spans inside the element is
                // still collected.
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(elements.count("svg"));
    EXPECT_TRUE(elements.count("path") || elements.count("polyline"));
    EXPECT_TRUE(text.contains(QStringLiteral("面積"))) << text.toStdString();
}

TEST_F(ExportFixture, AnotherExtensionOrAFailedWriteLeavesNoFile) {
    // The last extension decides: "plan.svg.txt" counts as .txt and is refused.
    for (const char* name : {"plan.bmp", "plan", "plan.svg.txt"}) {
        SCOPED_TRACE(name);
        const fs::path file = In(name);
        EXPECT_THROW(ExportPicture(host, view, file), std::runtime_error);
        EXPECT_FALSE(fs::exists(file));
    }
    const fs::path missingFolder = In("no-such-folder") / "plan.png";
    try {
        ExportPicture(host, view, missingFolder);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // The message has to name the file that could not be written.
        EXPECT_NE(std::string(e.what()).find("plan.png"), std::string::npos) << e.what();
    }
    // Checks the folder as a whole, so a temporary file left by any of the attempts is caught too.
    EXPECT_TRUE(fs::is_empty(folder.path().toStdString()));
}

TEST_F(ExportFixture, AnExistingPictureIsReplacedWhole) {
    const fs::path file = In("plan.png");
    ExportPicture(host, view, file);
    const auto first = fs::file_size(file);
    // Zooming by 2 changes the picture, so a different file size shows that the second export took
    // the place of the first.
    view.ZoomAbout(QPointF(100, 100), 2.0);
    ExportPicture(host, view, file);
    EXPECT_NE(fs::file_size(file), first);
    EXPECT_FALSE(QImage(QString::fromStdString(file.string())).isNull());
    EXPECT_FALSE(fs::exists(dxf::TemporaryPathOf(file)));
}

}  // namespace
}  // namespace velmo::qt
