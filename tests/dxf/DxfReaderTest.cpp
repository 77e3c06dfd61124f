#include "dxf/DxfEntities.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfText.h"
#include "dxf/DxfWriter.h"

#include "DxfTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmo::dxf {
namespace {

using test::MinimalR12;
using test::MinimalR2000;
using test::Snippet;

// One broken input and the error it must raise. The message is only a part of the expected text,
// so the wording around it is free to change.
struct MalformedCase {
    const char* name;
    std::string input;
    std::size_t line;  // 0: binary, no line
    const char* message;
};

std::string Binary(std::initializer_list<std::uint8_t> bytes) {
    // The length is given because the 22-byte signature ends in a NUL: 18 characters, CR, LF, 0x1A
    // and 0. Built from the literal alone, the string would lose that last byte.
    std::string s("AutoCAD Binary DXF\r\n\x1a\0", 22);
    for (auto b : bytes) {
        s += static_cast<char>(b);
    }
    return s;
}

TEST(DxfReader, MalformedInputNamesTheLine) {
    const std::string section = Snippet({"0", "SECTION", "2", "ENTITIES"});
    const MalformedCase cases[] = {
        {"empty", "", 1, "ends before EOF"},
        {"no EOF", section + Snippet({"0", "ENDSEC"}), 7, "ends before EOF"},
        {"cut after a group code", section + "  0\n", 5, "ends after a group code"},
        {"group code not a number", section + " 8x\nLINE\n", 5, "invalid group code"},
        {"group code out of range", section + "1072\nLINE\n", 5, "invalid group code 1072"},
        {"negative group code", section + " -1\nLINE\n", 5, "invalid group code -1"},
        {"text for a coordinate",
         section + Snippet({"0", "LINE", "8", "0", "10", "1,5"}) + Snippet({"0", "ENDSEC"}), 10,
         "needs a number"},
        {"fraction for an integer", section + Snippet({"0", "LINE", "62", "1.5"}), 8,
         "needs an integer"},
        {"not finite", section + Snippet({"0", "CIRCLE", "40", "nan"}), 8, "needs a number"},
        {"out of range", section + Snippet({"0", "CIRCLE", "40", "1e999"}), 8, "needs a number"},
        {"section without name", Snippet({"0", "SECTION", "0", "ENDSEC", "0", "EOF"}), 3,
         "SECTION without a name"},
        {"section not closed", section + Snippet({"0", "LINE", "0", "EOF"}), 7,
         "not closed by ENDSEC"},
        {"table not closed",
         Snippet({"0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER", "0", "ENDSEC"}), 9,
         "not closed by ENDTAB"},
        {"table without name",
         Snippet({"0", "SECTION", "2", "TABLES", "0", "TABLE", "70", "0", "0", "ENDTAB"}), 9,
         "TABLE without a name"},
        {"block not closed",
         Snippet({"0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "2", "B", "0", "ENDSEC"}), 9,
         "not closed by ENDBLK"},
        {"entity outside a block", Snippet({"0", "SECTION", "2", "BLOCKS", "0", "LINE"}), 5,
         "outside a block"},
        {"data before the first section", Snippet({"8", "0", "0", "SECTION"}), 1, "begins with"},
        {"entity outside a section", Snippet({"0", "LINE", "8", "0"}), 1, "outside a section"},
        {"second header",
         Snippet({"0", "SECTION", "2", "HEADER", "0", "ENDSEC", "0", "SECTION", "2", "HEADER"}), 9,
         "second HEADER"},
        {"binary cut inside a value", Binary({0, 0, 'S', 'E'}), 0, "ends inside a text"},
        {"binary invalid group code", Binary({0xFF, 0x7F}), 0, "invalid group code 32767"},
        {"binary cut inside a double",
         Binary({0, 0, 'S', 'E', 'C', 'T', 'I', 'O', 'N', 0, 2, 0, 'E', 0, 10, 0, 1, 2}), 0,
         "ends inside a value"},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadDxf(c.input);
            // Reached only if nothing was thrown. An exception of another type is not caught below
            // and ends the whole test as failed.
            ADD_FAILURE() << "read without error";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.Line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(DxfReader, KeepsLineEndsLayoutTrailerAndByteOrderMark) {
    // Group codes with and without leading blanks, and a trailer that ends in LF among CRLF lines,
    // show that the layout is kept as it stands and not made uniform.
    const std::string crlf =
        "\xEF\xBB\xBF"
        "0\r\nSECTION\r\n2\r\nENTITIES\r\n  0\r\nENDSEC\r\n0\r\nEOF\r\ntrash\n";
    auto doc = ReadDxf(crlf);
    EXPECT_TRUE(doc->Info().crlf);
    EXPECT_TRUE(doc->Info().byteOrderMark);
    EXPECT_EQ(doc->Info().trailer, "trash\n");
    EXPECT_EQ(WriteDxf(*doc), crlf);

    // Line ends mixed line by line, and a CR that belongs to the value.
    const std::string mixed =
        "  0\nSECTION\r\n  2\nENTITIES\n  0\r\nLINE\r\n  8\nA\r\r\n  0\nENDSEC\n  0\nEOF\r\n";
    doc = ReadDxf(mixed);
    // Only the last CR before the LF belongs to the line end, so A CR CR LF leaves a value of A
    // and one CR.
    EXPECT_EQ(ReadLayer(*test::FirstOfType(*doc, "LINE")), "A\r");
    EXPECT_EQ(WriteDxf(*doc), mixed);

    // The file ends right after EOF, and saving must not add a line end.
    const std::string noFinalLineEnd =
        Snippet({"0", "SECTION", "2", "ENTITIES", "0", "ENDSEC", "0"}) + "EOF";
    EXPECT_EQ(WriteDxf(*ReadDxf(noFinalLineEnd)), noFinalLineEnd);
}

// A file whose lines end in CR alone reads as with LF, as readers with universal line ends read
// it, and is saved with LF.
TEST(DxfReader, LinesEndedByCarriageReturnAloneAreLines) {
    const std::string lf = MinimalR12("  0\nLINE\n  8\nWall\n 10\n1\n 20\n2\n 11\n3\n 21\n4\n");
    std::string cr = lf;
    // After this no LF is left in the text. That sets it apart from the mixed file above, where LF
    // ends the lines and a spare CR stays in the value.
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    const auto doc = ReadDxf(cr);
    EXPECT_EQ(ReadLayer(*test::FirstOfType(*doc, "LINE")), "Wall");
    // The exception to the byte-for-byte rule: what comes back is the LF form, not the input.
    EXPECT_EQ(WriteDxf(*doc), lf);
}

TEST(DxfReader, ValuesKeepTheirTextExactly) {
    const std::string input =
        MinimalR12(Snippet({"0", "LINE", "8", " Layer with blanks ", "10", "1.50000", "20", " +2",
                            "30", "0.0", "11", "1e3", "21", "-0", "999", "a comment"}));
    auto doc = ReadDxf(input);
    // The numbers are written as they were spelled: 1.50000 keeps its zeros and +2 its sign and
    // blank, though both are also read as numbers below.
    EXPECT_EQ(WriteDxf(*doc), input);
    Line line(*test::FirstOfType(*doc, "LINE"));
    EXPECT_EQ(line.Start(), (Point3{1.5, 2.0, 0.0}));
    EXPECT_EQ(line.End(), (Point3{1000.0, -0.0, 0.0}));
    EXPECT_EQ(ReadLayer(line.Entity()), " Layer with blanks ");
}

// A tag holds the size of a short text itself and finds a long one's before the text; the
// reader scans a value line eight bytes at a time. Texts of every size around those limits,
// with a byte beyond ASCII first, last or nowhere, LF and CRLF, read from bytes, from a file and
// from binary DXF, and changed to other sizes, keep their bytes exactly.
TEST(DxfReader, TextsOfEverySizeKeepTheirBytes) {
    struct Case {
        std::size_t size;
        int highAt;  // index of the one non-ASCII character (2 bytes); -1: none
    };
    std::vector<Case> cases;
    for (std::size_t size : {0, 1, 2, 7, 8, 9, 15, 16, 17, 24, 253, 254, 255, 256, 70000}) {
        cases.push_back({size, -1});
        if (size >= 2) {
            cases.push_back({size, 0});
            // The character takes two bytes, so starting at size - 2 makes it end the text. For
            // size 2 this is the same case as the one before.
            cases.push_back({size, static_cast<int>(size) - 2});
        }
    }
    auto textOf = [](const Case& c) {
        std::string text(c.size, 'a');
        for (std::size_t i = 0; i < c.size; ++i) {
            text[i] = static_cast<char>('a' + i % 26);
        }
        if (c.highAt >= 0) {
            // Two letters give way to two bytes, so the text keeps the size the case asks for.
            text.replace(static_cast<std::size_t>(c.highAt), 2, "\xC3\xA9");  // é
        }
        return text;
    };
    auto binaryOf = [](std::string_view text) {
        std::string bin("AutoCAD Binary DXF\r\n\x1a\0", 22);
        auto tag = [&](std::uint16_t code, std::string_view value) {
            // Copies the code in the machine's own byte order, which matches the format on a
            // little-endian machine.
            bin.append(reinterpret_cast<const char*>(&code), 2);
            bin.append(value);
            bin += '\0';
        };
        // The comma operator runs these calls from left to right, so the tags are appended in the
        // order they are written here.
        tag(0, "SECTION"), tag(2, "HEADER"), tag(9, "$ACADVER"), tag(1, "AC1021"), tag(0, "ENDSEC"),
            tag(0, "SECTION"), tag(2, "ENTITIES"), tag(0, "TEXT"), tag(8, "0"), tag(1, text),
            tag(0, "ENDSEC"), tag(0, "EOF");
        return bin;
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        for (std::string_view eol : {"\n", "\r\n"}) {
            const std::string text = textOf(c);
            SCOPED_TRACE("size " + std::to_string(c.size) + ", non-ASCII at " +
                         std::to_string(c.highAt) + (eol == "\n" ? ", LF" : ", CRLF"));
            // R2007: UTF-8 text.
            std::string input = MinimalR2000(
                Snippet({"0", "TEXT", "8", "0", "1", text, "999", "x"}), "ANSI_1252", "AC1021");
            if (eol != "\n") {
                std::string converted;
                for (char ch : input) {
                    converted += ch == '\n' ? std::string(eol) : std::string(1, ch);
                }
                input = converted;
            }
            // Each case overwrites the same file; opening it with "wb" empties it first and keeps
            // line ends untranslated.
            const auto path = dir.Path() / "drawing.dxf";
            {
                std::FILE* f = std::fopen(path.string().c_str(), "wb");
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), f), input.size());
                std::fclose(f);
            }
            // The same input read both ways. Index 0 comes from bytes and is the document changed
            // further down.
            std::vector<std::unique_ptr<Document>> docs;
            docs.push_back(ReadDxf(input));
            docs.push_back(LoadDxfFile(path));
            for (auto& doc : docs) {
                Object& entity = *test::FirstOfType(*doc, "TEXT");
                // Indexes count the entity's tags from its type: 0 is TEXT, 1 the layer, 2 the
                // text under test and 3 the comment after it.
                const Tag& tag = entity.Tags()[2];
                EXPECT_EQ(tag.Value(), text);
                EXPECT_EQ(tag.Size(), text.size());
                EXPECT_EQ((tag.flags & tagflag::kNonAscii) != 0, c.highAt >= 0);
                // The tag after the text reads correctly only if the end of the text was found at
                // the right byte.
                EXPECT_EQ(entity.Tags()[3].Value(), "x");
                // Compared inside EXPECT_TRUE, so a failure does not print texts of up to 70000
                // bytes.
                EXPECT_TRUE(WriteDxf(*doc) == input);
            }
            // Binary DXF has no line ends to vary, so one pass per text is enough.
            if (eol == "\n") {
                const std::string bin = binaryOf(text);
                const auto doc = ReadDxf(bin);
                EXPECT_EQ(test::FirstOfType(*doc, "TEXT")->ReadRaw(1), text);
                EXPECT_TRUE(WriteDxf(*doc) == bin);
            }
            // Changed to a text of another size: short to long and long to short.
            Object& entity = *test::FirstOfType(*docs[0], "TEXT");
            // Crosses the limit in both directions: a text of 254 bytes grows to 300, one of 255
            // shrinks to 5.
            const std::string other = c.size < 255 ? std::string(300, 'L') : "short";
            entity.SetValue(2, other);
            EXPECT_EQ(entity.ValueAt(2), other);
            // Inserting at 3 puts the new tag right after the text and moves the comment to 4.
            entity.InsertTag(3, 1000, text);
            EXPECT_EQ(entity.ValueAt(3), text);
            EXPECT_EQ(test::FirstOfType(*ReadDxf(WriteDxf(*docs[0])), "TEXT")->ValueAt(3), text);
        }
    }
}

// A text that grows past the size a tag holds itself when it is decoded: 200 bytes of CP1252
// become 400 bytes of UTF-8.
TEST(DxfReader, TextLongOnlyOnceDecoded) {
    const std::string cp1252(200, '\xE9');
    const std::string input =
        MinimalR12(Snippet({"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", cp1252}));
    auto doc = ReadDxf(input);
    std::string utf8;
    for (int i = 0; i < 200; ++i) {
        utf8 += "\xC3\xA9";
    }
    // ReadRaw looks a value up by group code, while ValueAt, used above, takes the position of the
    // tag.
    EXPECT_EQ(test::FirstOfType(*doc, "TEXT")->ReadRaw(1), utf8);
    // Saving has to go back from 400 bytes to the 200 that were read.
    EXPECT_EQ(WriteDxf(*doc), input);
}

TEST(DxfReader, Cp932TextIsDecodedBeforeEscapes) {
    // 表 is 0x95 0x5C in CP932: its second byte is a backslash.
    const std::string cp932Text = "\x8b\x81\x90\xcf\x95\x5c\x87\x40";  // 求積表①
    const std::string input =
        MinimalR2000(Snippet({"0",   "TEXT",     "5",          "30", "330",
                              "1F",  "100",      "AcDbEntity", "8",  "0",
                              "100", "AcDbText", "10",         "0",  "20",
                              "0",   "40",       "1",          "1",  cp932Text + "\\U+0041"}),
                     "ANSI_932");
    auto doc = ReadDxf(input);
    // The file declares ANSI_932; Info gives the page under one normalized name.
    EXPECT_EQ(doc->Info().codepage, "CP932");
    Text text(*test::FirstOfType(*doc, "TEXT"));
    EXPECT_EQ(text.Value(), "求積表①A");
    EXPECT_EQ(WriteDxf(*doc), input);
}

TEST(DxfReader, Cp932CharactersOfTwoByteSequencesKeepTheirBytes) {
    // CP932 gives 纊 for 0xED 0x40 (NEC's choice of IBM's characters) and for 0xFA 0x5C (IBM's),
    // and ≒ for 0x87 0x90 (NEC's row 13) and 0x81 0xE0; a character is written in one way only.
    // Those read from the other way keep their bytes, alone or in a line that decodes whole, and
    // so does a byte before them that decodes with neither; the drawing is written as read.
    const auto drawing = [](const std::string& value) {
        return MinimalR2000(
            Snippet({"0",   "TEXT",     "5",  "30", "330", "1F", "100", "AcDbEntity", "8", value,
                     "100", "AcDbText", "10", "0",  "20",  "0",  "40",  "1",          "1", value}),
            "ANSI_932");
    };
    const std::string canonical = "\x96\xca\x90\xcf\xfa\x5c\x81\xe0";  // 面積纊≒
    EXPECT_EQ(Text(*test::FirstOfType(*ReadDxf(drawing(canonical)), "TEXT")).Value(), "面積纊≒");
    for (const std::string& value : {canonical + "\xed\x40\x87\x90", std::string("\xed\x40"),
                                     std::string("\xee\xee\x45"), "\x87\x90" + canonical}) {
        SCOPED_TRACE(value);
        const std::string input = drawing(value);
        auto doc = ReadDxf(input);
        EXPECT_EQ(WriteDxf(*doc), input);
        auto again = ReadDxf(WriteDxf(*doc));
        EXPECT_EQ(Text(*test::FirstOfType(*again, "TEXT")).Value(),
                  Text(*test::FirstOfType(*doc, "TEXT")).Value());
    }
}

TEST(DxfReader, EscapesInNamesAndTexts) {
    const std::string input =
        MinimalR12(Snippet({"0", "TEXT", "8", "\\U+039B\\U+0391", "10", "0", "20", "0", "40", "1",
                            "1", "\\M+18341\\U+D83D\\U+DE00 \\U+D83D \\M+9ABCD \\U+000A \\U+00"}));
    auto doc = ReadDxf(input);
    Object& entity = *test::FirstOfType(*doc, "TEXT");
    EXPECT_EQ(ReadLayer(entity), "ΛΑ");
    // \M+1 is a CP932 double-byte character; a lone surrogate, an unknown code page and a cut
    // escape stay as written, and so does a control character.
    EXPECT_EQ(Text(entity).Value(), "ア😀 \\U+D83D \\M+9ABCD \\U+000A \\U+00");
    // The decoded characters go back out as the escapes they came from, not as plain text.
    EXPECT_EQ(WriteDxf(*doc), input);
}

TEST(DxfReader, CodePageWithoutDeclaration) {
    // Drawings of Japanese programs often omit $DWGCODEPAGE: CP932 bytes that CP1252 cannot
    // read make the reader take CP932; CP1252 bytes stay CP1252.
    const std::string japanese = MinimalR12(Snippet({"0", "TEXT", "8", "\x96\xca\x90\xcf"}));
    // The deciding byte is 0x90, which CP1252 leaves undefined.
    auto doc = ReadDxf(japanese);
    EXPECT_EQ(doc->Info().codepage, "CP932");
    EXPECT_FALSE(doc->Info().codepageDeclared);
    EXPECT_EQ(ReadLayer(*test::FirstOfType(*doc, "TEXT")), "面積");
    EXPECT_EQ(WriteDxf(*doc), japanese);

    // The literal is split because a hex escape takes every hex digit that follows: 50 would
    // become part of the number.
    const std::string western = MinimalR12(Snippet({"0", "TEXT", "8",
                                                    "\xd8"
                                                    "50"}));
    doc = ReadDxf(western);
    EXPECT_EQ(doc->Info().codepage, "CP1252");
    EXPECT_EQ(ReadLayer(*test::FirstOfType(*doc, "TEXT")), "Ø50");

    LoadOptions options;
    // The same byte 0xD8 is a letter in CP1252 and a half-width katakana in CP932. The option wins
    // over the reader's own choice, and saving still returns the original bytes.
    options.assumedCodepage = "ANSI_932";
    doc = ReadDxf(western, options);
    EXPECT_EQ(doc->Info().codepage, "CP932");
    EXPECT_EQ(ReadLayer(*test::FirstOfType(*doc, "TEXT")), "ﾘ50");
    EXPECT_EQ(WriteDxf(*doc), western);
}

TEST(DxfReader, UndecodableBytesSurviveTheRoundTrip) {
    struct Case {
        const char* name;
        std::string input;
        std::string value;
    };
    // A byte that cannot be decoded becomes the character U+F700 plus the byte. 0x81 turns into
    // U+F781, in UTF-8 EF 9E 81, and 0xFF into U+F7FF, EF 9F BF. This keeps the value valid UTF-8
    // and lets the writer find the byte again.
    const Case cases[] = {
        // A CP932 lead byte without its second byte.
        {"cp932", MinimalR2000(Snippet({"0", "TEXT", "8", "\x96\xca\x81", "1", "x"}), "ANSI_932"),
         "面\xEF\x9E\x81"},
        // A byte that is not UTF-8 in an R2007 file.
        {"utf8",
         MinimalR2000(Snippet({"0", "TEXT", "8",
                               "a\xff"
                               "b",
                               "1", "x"}),
                      "ANSI_1252", "AC1021"),
         "a\xEF\x9F\xBF"
         "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = ReadDxf(c.input);
        const Object& text = *test::FirstOfType(*doc, "TEXT");
        const Tag& layer = text.Tags()[*text.FindData(gc::kLayer)];
        EXPECT_EQ(layer.Value(), c.value);
        // The flag tells such a tag from one whose file really contained these characters.
        EXPECT_TRUE(layer.flags & tagflag::kByteEscapes);
        EXPECT_EQ(WriteDxf(*doc), c.input);
    }
}

TEST(DxfReader, BinaryDxfRoundTrips) {
    // Written by hand: R2000 binary with a header variable, one CIRCLE with a bool, a binary
    // chunk and a handle.
    std::string bin("AutoCAD Binary DXF\r\n\x1a\0", 22);
    // Values differ in width by group code: text ends in a NUL, coordinates and the radius take
    // eight bytes, 62 takes two, 290 one, and 310 a length byte followed by its data. A wrong
    // width would make the reader take part of a value for the next group code.
    auto code = [&](std::uint16_t c) { bin.append(reinterpret_cast<const char*>(&c), 2); };
    auto text = [&](std::string_view s) {
        bin.append(s);
        bin += '\0';
    };
    auto real = [&](double d) { bin.append(reinterpret_cast<const char*>(&d), 8); };
    code(0), text("SECTION"), code(2), text("HEADER"), code(9), text("$ACADVER"), code(1),
        text("AC1015"), code(0), text("ENDSEC");
    code(0), text("SECTION"), code(2), text("ENTITIES"), code(0), text("CIRCLE"), code(5),
        text("2A"), code(8), text("0"), code(10), real(1.25), code(20), real(-2.0), code(30),
        real(0.0), code(40), real(0.1), code(62);
    bin += std::string("\x05\x00", 2);
    code(290);
    bin += '\x01';
    code(310);
    // The first byte is the length, 2; the data AB CD reads as the hex text ABCD.
    bin += std::string("\x02\xAB\xCD", 3);
    code(0), text("ENDSEC"), code(0), text("EOF");

    auto doc = ReadDxf(bin);
    EXPECT_EQ(doc->Info().format, FileInfo::Format::kBinary);
    Object* circle = doc->FindByHandle("2A");
    // An assertion that stops the test, since the lines below dereference the pointer.
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(Circle(*circle).Center(), (Point3{1.25, -2.0, 0.0}));
    // Compared exactly: the eight stored bytes must come through without rounding.
    EXPECT_EQ(Circle(*circle).Radius(), 0.1);
    EXPECT_EQ(circle->ReadRaw(62), "5");
    EXPECT_EQ(circle->ReadRaw(290), "1");
    EXPECT_EQ(circle->ReadRaw(310), "ABCD");
    EXPECT_EQ(WriteDxf(*doc), bin);

    // Only after the unchanged document has been compared is a value set, to show that a new
    // number is also stored in binary form.
    Circle(*circle).SetRadius(2.5);
    auto again = ReadDxf(WriteDxf(*doc));
    EXPECT_EQ(Circle(*again->FindByHandle("2A")).Radius(), 2.5);
}

// A file is read in pieces of 64 KiB with its values copied out of them; it must read exactly as
// the same bytes read whole: tags cut at a piece's end (at every byte of a tag, LF and CRLF), a
// value longer than a piece, a trailer longer than a piece, errors beyond the first piece, and
// the files read whole (binary, CR alone, short ones).
TEST(DxfReader, FileReadInPiecesReadsAsTheBytesDo) {
    // Has to match the piece size of the reader. With another value the cases would still pass,
    // but the cuts would no longer fall where they are aimed.
    constexpr std::size_t kPiece = std::size_t{64} << 10;
    // Adds whole LINE entities until at least the given size is reached. The running number makes
    // each entity differ, so a lost or repeated stretch shows in the comparison.
    auto lines = [](std::size_t bytes, std::string_view eol) {
        std::string out;
        for (int i = 0; out.size() < bytes; ++i) {
            out += "  0" + std::string(eol) + "LINE" + std::string(eol) + "  8" + std::string(eol) +
                   "Wall" + std::string(eol) + " 10" + std::string(eol) + std::to_string(i) +
                   ".25" + std::string(eol) + " 20" + std::string(eol) + "-3" + std::string(eol);
        }
        return out;
    };
    // Converts every LF to the wanted line end after joining the parts, so entities have to come
    // in with LF; a CRLF passed in would end up as CR CR LF. The last argument lands behind EOF
    // and becomes the trailer.
    auto drawing = [](std::string_view eol, std::string_view entities, std::string_view after) {
        std::string out = MinimalR12(entities) + std::string(after);
        if (eol != "\n") {
            std::string converted;
            for (char c : out) {
                converted += c == '\n' ? std::string(eol) : std::string(1, c);
            }
            out = converted;
        }
        return out;
    };
    struct Case {
        std::string name;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Each x in the leading comment pushes the entities one byte further, so the end of the first
    // piece falls on 16 neighbouring positions in the tags.
    for (std::size_t shift = 0; shift < 16; ++shift) {
        const std::string pad = Snippet({"999", std::string(shift, 'x')});
        cases.push_back({"LF, shifted by " + std::to_string(shift),
                         drawing("\n", pad + lines(kPiece + 100, "\n"), "")});
        cases.push_back({"CRLF, shifted by " + std::to_string(shift),
                         drawing("\r\n", pad + lines(kPiece + 100, "\n"), "")});
    }
    // 131079 characters, so at least one whole piece holds nothing but this value.
    cases.push_back({"value longer than two pieces",
                     drawing("\n", Snippet({"999", std::string(2 * kPiece + 7, 'v')}), "")});
    cases.push_back({"trailer longer than a piece",
                     drawing("\n", lines(1000, "\n"), std::string(kPiece + 3, 't'))});
    cases.push_back({"byte order mark, shorter than a piece",
                     "\xEF\xBB\xBF" + drawing("\r\n", lines(1000, "\n"), "end")});
    std::string crAlone = drawing("\n", lines(kPiece + 100, "\n"), "");
    std::replace(crAlone.begin(), crAlone.end(), '\n', '\r');
    cases.push_back({"lines ended by CR alone", crAlone});
    cases.push_back({"binary", Binary({0,   0,   'S', 'E', 'C', 'T', 'I', 'O', 'N', 0,   2,   0,
                                       'E', 'N', 'T', 'I', 'T', 'I', 'E', 'S', 0,   0,   0,   'E',
                                       'N', 'D', 'S', 'E', 'C', 0,   0,   0,   'E', 'O', 'F', 0})});
    // Malformed beyond the first piece.
    const std::string head = Snippet({"0", "SECTION", "2", "ENTITIES"}) + lines(kPiece, "\n");
    cases.push_back({"cut after a group code", head + "  0\n"});
    cases.push_back({"cut inside a value line", head + "  0\nLI"});
    cases.push_back({"text for a coordinate", head + Snippet({"0", "LINE", "10", "1,5"})});
    cases.push_back({"no EOF", head});
    cases.push_back({"empty", ""});

    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.Path() / "drawing.dxf";
        {
            std::FILE* f = std::fopen(path.string().c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(c.bytes.data(), 1, c.bytes.size(), f), c.bytes.size());
            std::fclose(f);
        }
        // Stays null if the bytes do not read; then wholeError holds the message the file must
        // fail with.
        std::unique_ptr<Document> whole;
        std::string wholeError;
        try {
            whole = ReadDxf(c.bytes);
        } catch (const ReadError& e) {
            wholeError = e.what();
        }
        try {
            const auto read = LoadDxfFile(path);
            ASSERT_NE(whole, nullptr) << "the file read, the bytes failed: " << wholeError;
            EXPECT_TRUE(WriteDxf(*read) == WriteDxf(*whole));
            // Equal output alone could hide a difference in how the tags were read, so the tags
            // are compared as well.
            EXPECT_TRUE(test::TagStream(*read) == test::TagStream(*whole));
            EXPECT_EQ(read->Info().crlf, whole->Info().crlf);
            EXPECT_EQ(read->Info().byteOrderMark, whole->Info().byteOrderMark);
            EXPECT_EQ(read->Info().finalLineEnd, whole->Info().finalLineEnd);
            EXPECT_TRUE(read->Info().trailer == whole->Info().trailer);
            // Leaves out the CR-only case, which is saved with LF, and the binary one, whose
            // signature contains a CR. The choice depends on the case names, so renaming a CRLF or
            // byte order mark case would drop this check without notice.
            if (c.bytes.find('\r') == std::string::npos || c.name.starts_with("CRLF") ||
                c.name.starts_with("byte order")) {
                EXPECT_TRUE(WriteDxf(*read) == c.bytes);
            }
        } catch (const ReadError& e) {
            // If only the file fails, wholeError is empty and the comparison fails too, so both
            // ways of reading must agree on success as well as on the message.
            EXPECT_EQ(std::string(e.what()), wholeError);
        }
    }
}

// Sees what the reader hands over: the entities, in runs, and how the load ended.
struct RecordingObserver final : EntityObserver {
    void Read(const Document& doc, std::span<const ReadEntity> entities) override {
        EXPECT_FALSE(ended) << "a run after the end";
        seen = &doc;
        ++runs;
        read.insert(read.end(), entities.begin(), entities.end());
    }
    void Ended(const Document& doc, bool complete) override {
        EXPECT_FALSE(ended) << "ended twice";
        EXPECT_TRUE(seen == nullptr || seen == &doc);
        ended = true;
        completed = complete;
    }
    const Document* seen = nullptr;
    std::vector<ReadEntity> read;
    int runs = 0;
    bool ended = false;
    bool completed = false;
};

// The entities of the ENTITIES section (without sub-entities), in file order.
std::vector<const Object*> SectionEntities(const Document& doc) {
    std::vector<const Object*> found;
    bool inside = false;
    for (const Object* o = doc.First(); o != nullptr; o = o->Next()) {
        const std::string_view type = TrimBlanks(o->Type());
        if (type == "SECTION") {
            inside = TrimBlanks(o->ReadRaw(2).value_or("")) == "ENTITIES";
        } else if (type == "ENDSEC") {
            inside = false;
        } else if (inside && o->IsEntity() && !o->IsSubEntity()) {
            found.push_back(o);
        }
    }
    return found;
}

TEST(DxfReader, AnObserverSeesEveryEntityOnceInFileOrder) {
    // Settled: the load changes nothing of them; the others are followed by sub-entities or
    // hold text that is decoded at the end of the load.
    const std::string unsettled =
        Snippet({"0", "POLYLINE", "66", "1", "10",     "0",  "20", "0",  "0", "VERTEX", "10",
                 "1", "20",       "1",  "0", "VERTEX", "10", "2",  "20", "0", "0",      "SEQEND"}) +
        Snippet({"0", "INSERT", "2", "B", "66", "1", "10", "0", "20", "0", "0", "ATTRIB", "1", "a",
                 "2", "T", "0", "SEQEND"}) +
        Snippet({"0", "TEXT", "10", "0", "20", "0", "40", "1", "1", "caf\xE9"});
    std::string settled = Snippet({"0", "INSERT", "2", "B", "10", "0", "20", "0"}) +
                          Snippet({"0", "TEXT", "10", "0", "20", "0", "40", "1", "1", "plain"}) +
                          Snippet({"0", "LINE", "67", "1", "10", "0", "20", "0", "11", "1", "21",
                                   "1"});  // in paper space
    std::string later;
    for (int i = 0; i < 5000; ++i) {
        (i < 2500 ? settled : later) +=
            Snippet({"0", "LINE", "10", std::to_string(i), "20", "0", "11", "1", "21", "1"});
    }
    const std::string entities = settled + unsettled + later;
    const std::string bytes = MinimalR12(entities);
    RecordingObserver observer;
    LoadOptions options;
    options.observer = &observer;
    const auto doc = ReadDxf(bytes, options);
    EXPECT_TRUE(observer.ended);
    EXPECT_TRUE(observer.completed);
    EXPECT_GE(observer.runs, 2);
    const std::vector<const Object*> expected = SectionEntities(*doc);
    ASSERT_EQ(observer.read.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(observer.read[i].entity, expected[i]);
        const std::string_view type = TrimBlanks(expected[i]->Type());
        const bool followed = type == "POLYLINE" || expected[i]->ReadRaw(66).has_value();
        const bool decoded = TrimBlanks(expected[i]->ReadRaw(1).value_or("")) == "caf\u00e9";
        EXPECT_EQ(observer.read[i].settled, !followed && !decoded);
    }
    EXPECT_EQ(std::count_if(observer.read.begin(), observer.read.end(),
                            [](const ReadEntity& e) { return !e.settled; }),
              3);

    // A load that fails ends the observing before the document is gone.
    RecordingObserver failing;
    options.observer = &failing;
    EXPECT_THROW(ReadDxf(Snippet({"0", "SECTION", "2", "ENTITIES"}) + settled + later +
                             Snippet({"0", "LINE", "10", "x"}),
                         options),
                 ReadError);
    EXPECT_GE(failing.runs, 1);
    EXPECT_TRUE(failing.ended);
    EXPECT_FALSE(failing.completed);
}

}  // namespace
}  // namespace velmo::dxf
