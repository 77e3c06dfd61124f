#pragma once

// The checks the command fuzzer runs on each input: the bytes describe a small drawing (a few
// lines and polylines), the point where 自動 (auto) is pressed and where the area table goes.
// The tool window runs both commands on the embedded host as the velmo command does; then the
// drawing is written and must read back to the same text.
//
// Layout of the bytes (missing bytes read as 0):
//   flags   bit 0: an R12 drawing (else R2000); bit 1: base-height method; bit 2: no table
//   count   1 + count % 8 shapes, each:
//     kind    0: a line, 1: an open polyline, 2 and above: a closed polyline
//     points  2 for a line, 2 + kind-byte / 3 % 5 for a polyline
//   then the point of auto and the table's corner.
// A point is two coordinates; a coordinate is one signed byte times 1000 (drawing units of a
// millimetre plan, so shapes share corners often), or, after the byte 0x80, eight bytes of a
// double (non-finite ones read as 0).

#include "app/RecordingWindowSystem.h"
#include "app/TForm1.h"
#include "host/WindowTransport.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"
#include "host/embedded/EmbeddedHost.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace velmo::fuzz {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

    double Coordinate() {
        const std::uint8_t b = Byte();
        if (b != 0x80) {
            return static_cast<std::int8_t>(b) * 1000.0;
        }
        std::uint8_t raw[8];
        for (std::uint8_t& r : raw) {
            r = Byte();
        }
        double value = 0.0;
        std::memcpy(&value, raw, sizeof value);
        return std::isfinite(value) ? value : 0.0;
    }

    Point3 Point() {
        const double x = Coordinate();
        return {x, Coordinate(), 0.0};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// An empty drawing of the version: a header, layer "0", model space, nothing drawn.
inline std::string EmptyDrawing(bool r12) {
    if (r12) {
        return "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n"
               "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n"
               "  0\nLAYER\n  2\n0\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n  0\nENDTAB\n  0\nENDSEC\n"
               "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n";
    }
    return "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$HANDSEED\n  5\n100\n"
           "  0\nENDSEC\n  0\nSECTION\n  2\nTABLES\n"
           "  0\nTABLE\n  2\nLAYER\n  5\n2\n330\n0\n100\nAcDbSymbolTable\n 70\n1\n"
           "  0\nLAYER\n  5\n10\n330\n2\n100\nAcDbSymbolTableRecord\n100\nAcDbLayerTableRecord\n"
           "  2\n0\n 70\n0\n 62\n7\n  6\nContinuous\n  0\nENDTAB\n"
           "  0\nTABLE\n  2\nBLOCK_RECORD\n  5\n1\n330\n0\n100\nAcDbSymbolTable\n 70\n1\n"
           "  0\nBLOCK_RECORD\n  5\n1F\n330\n1\n100\nAcDbSymbolTableRecord\n"
           "100\nAcDbBlockTableRecord\n  2\n*Model_Space\n  0\nENDTAB\n  0\nENDSEC\n"
           "  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n"
           "  0\nEOF\n";
}

// Runs the commands the bytes describe; gives what went wrong, empty when nothing did.
// `numbers`, when given, receives the count of triangle numbers in the saved drawing.
inline std::string CheckCommandBytes(const std::uint8_t* data, std::size_t size,
                                     int* numbers = nullptr) {
    ByteReader in(data, size);
    const std::uint8_t flags = in.Byte();
    auto drawing = dxf::ReadDxf(EmptyDrawing((flags & 1) != 0));
    const int shapes = 1 + in.Byte() % 8;
    for (int i = 0; i < shapes; ++i) {
        const std::uint8_t kind = in.Byte();
        if (kind == 0) {
            const Point3 a = in.Point();
            const Point3 b = in.Point();
            drawing->CreateLine(dxf::Space::Model(), {a[0], a[1], 0}, {b[0], b[1], 0});
            continue;
        }
        std::vector<dxf::Point3> vertices(2 + static_cast<std::size_t>(kind / 3 % 5));
        for (dxf::Point3& v : vertices) {
            const Point3 p = in.Point();
            v = {p[0], p[1], 0.0};
        }
        drawing->CreateLwPolyline(dxf::Space::Model(), vertices, kind >= 2);
    }
    const Point3 pick = in.Point();
    const Point3 corner = in.Point();

    embedded::EmbeddedHost host;
    host.LoadDrawing(std::move(drawing));
    auto input = std::make_shared<embedded::ScriptedInput>();
    host.SetInputSource(input);
    {
        // The view shows the whole drawing, as in the velmo command.
        const DocumentPtr doc = host.ConnectApplication()->FetchActiveDrawing();
        const auto low = doc->ReadSysVar("EXTMIN").As<Variant::DoubleArray>();
        const auto high = doc->ReadSysVar("EXTMAX").As<Variant::DoubleArray>();
        if (low.size() >= 2 && high.size() >= 2 && high[1] > low[1] &&
            std::isfinite(high[1] - low[1])) {
            host.SetViewSize(high[1] - low[1]);
        }
    }
    RecordingWindowSystem windows;
    windows.programPath = "/nonexistent/velmo";  // no settings file: designed values
    const std::unique_ptr<WindowTransport> transport = MakePlatformWindowTransport();
    TForm1 form(windows);
    form.FormCreate(form);
    form.ConnectHost(host, *transport);
    if (flags & 2) {
        form.RadioGroup1.SetItemIndex(1);
    }
    const auto press = [&](TButton& button, const embedded::InputAnswer& answer) {
        input->Push(answer);
        try {
            button.Click();
        } catch (const std::exception&) {
            // Shown in the error box by a front end: not a fault of its own.
        }
        while (input->HasAnswer()) {
            input->NextAnswer({});
        }
    };
    press(form.Button10, embedded::InputAnswer::Point(pick));
    if ((flags & 4) == 0) {
        press(form.Button3, embedded::InputAnswer::Point(corner));
    }

    const std::string saved = dxf::WriteDxf(host.Drawing());
    const auto reread = dxf::ReadDxf(saved);
    if (dxf::WriteDxf(*reread) != saved) {
        return "the saved drawing does not read back to the same text";
    }
    if (numbers != nullptr) {
        *numbers = 0;
        for (const dxf::Object& e : reread->ModelSpace()) {
            *numbers += e.Type() == "TEXT" && reread->ReadXData(e, "LT_VELMO").has_value();
        }
    }
    return {};
}

}  // namespace velmo::fuzz
