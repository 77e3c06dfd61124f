/*
 * Turns command text, typed or written as AutoLISP (command …) calls, into changes in the
 * session's drawing. The text is first split into a queue of tokens in which an empty token stands
 * for Enter; a runner then takes a command name from the front, and that command's method takes
 * its own answers after it. When the queue runs dry, points are asked from the session, while
 * numbers and block names have to be in the text. Commands that create entities note the last
 * entity beforehand and hand it to the session afterwards. Each command has to take exactly its
 * own tokens, since the next one left is read as a command name.
 */
#include "host/embedded/CommandLine.h"

#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"
#include "host/embedded/BoundaryTrace.h"
#include "host/embedded/EntityTransform.h"
#include "host/embedded/HostObjects.h"
#include "host/embedded/Selection.h"
#include "host/embedded/SystemVariables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>

namespace velmo::embedded {

namespace {

namespace gc = dxf::gc;

// The boundary search starts with a window this fraction of the drawing's size around the
// point and grows it by kWindowGrowth until it holds the whole drawing.
constexpr double kFirstWindowFraction = 1.0 / 64.0;
// With a drawing 1000 units across and a smaller view, the half sides run 15.625, 62.5, 250, 1000.
constexpr double kWindowGrowth = 4.0;
// A search that has found no region ends once its window's half side is this many view heights.
constexpr double kViewsPerSearch = 2.0;
// These go into the extended data as 16-bit integers, each naming the variable whose value is the
// item right after it.
constexpr int kDimensionArrowSize = 41;     // DIMASZ in a DSTYLE override
constexpr int kDimensionScale = 40;         // DIMSCALE
constexpr int kDimensionLeaderArrow = 341;  // DIMLDRBLK

// The text with its control characters made visible, for messages.
std::string Printable(std::string_view text) {
    // The cast to unsigned char below matters where char is signed: bytes of 0x80 and above, as in
    // UTF-8 text, would otherwise be negative and come out as question marks. A tab does become a
    // question mark.
    std::string out;
    for (char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += '?';
        } else {
            out += c;
        }
    }
    return out;
}

// Changes only the letters a to z, whatever the locale; other bytes, accented letters included,
// pass unchanged.
std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

// True when `token` names the option `keyword`: a leading "_" allowed, any abbreviation of at
// least `shortest` letters, without regard to case.
bool IsKeyword(std::string_view token, std::string_view keyword, std::size_t shortest = 1) {
    // Only one underscore is dropped, and a lone "_" leaves an empty token, which the length test
    // then refuses. The keyword itself has to be given in capitals, because only the token is
    // converted.
    if (!token.empty() && token.front() == '_') {
        token.remove_prefix(1);
    }
    return token.size() >= shortest && token.size() <= keyword.size() &&
           Upper(token) == keyword.substr(0, token.size());
}

// The whole text must be one finite number: "12mm", "" and "inf" all give nothing. The decimal
// sign is a point whatever the locale, because std::from_chars ignores it.
std::optional<double> ParseNumber(std::string_view text) {
    double value = 0.0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars takes a leading minus but not a plus, so the plus is stepped over here.
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc{} || end != last || first == last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// "x,y" or "x,y,z".
std::optional<Point3> ParsePoint(std::string_view text) {
    // Zeroed, so that "3,4" gives a z of 0.
    Point3 p{};
    int n = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view part = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const auto value = ParseNumber(part);
        // The count is tested before storing, so a fourth coordinate is refused rather than
        // written past the array. An empty part, as in "1,,2" or "1,2,", fails as a number.
        if (!value || n == 3) {
            return std::nullopt;
        }
        p[static_cast<std::size_t>(n++)] = *value;
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    // A single number is not a point; callers rely on this to refuse it or to read it as something
    // else.
    return n >= 2 ? std::optional<Point3>(p) : std::nullopt;
}

// Typed text: a space, a carriage return or a line feed ends a token.
std::deque<std::string> SplitTyped(std::string_view text) {
    std::deque<std::string> tokens;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == '\r' || c == '\n') {
            // Pushed even when empty, which is how Enter is expressed: "MOVE L  0,0" has two
            // spaces after L and gives "MOVE", "L", "", "0,0". The single space after MOVE only
            // ends the name.
            tokens.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // Text that stops without a blank still gives its last token, but no Enter is added after it.
    if (!current.empty()) {
        tokens.push_back(current);
    }
    return tokens;
}

// AutoLISP text: (command arg …) calls give their arguments as tokens; (princ) gives none.
std::deque<std::string> SplitLisp(std::string_view text) {
    std::deque<std::string> tokens;
    std::size_t i = 0;
    // Throws, so no code after a call to it runs; the loops below depend on that to stop at the
    // first bad character.
    auto fail = [&](const std::string& why) {
        throw HostError("cannot run \"" + Printable(text) + "\": " + why);
    };
    auto skipBlanks = [&] {
        while (i < text.size() &&
               (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
            ++i;
        }
    };
    auto atom = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' &&
               text[i] != '\n' && text[i] != '(' && text[i] != ')' && text[i] != '"') {
            ++i;
        }
        return std::string(text.substr(start, i - start));
    };
    // Each pass reads one top-level expression. Tokens are handed back only after the whole text
    // has been read, so a mistake in the last expression keeps the first from running too.
    for (skipBlanks(); i < text.size(); skipBlanks()) {
        if (text[i] != '(') {
            fail("text after the expressions");
        }
        ++i;
        skipBlanks();
        const std::string function = Upper(atom());
        std::vector<std::string> args;
        for (skipBlanks(); i < text.size() && text[i] != ')'; skipBlanks()) {
            // A quoted string becomes one token whatever it holds, so a block name may contain
            // spaces here, unlike in typed text. An empty string "" becomes the empty token, that
            // is, Enter.
            if (text[i] == '"') {
                std::string value;
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    // A backslash makes n, r and t control characters and keeps any other
                    // character as it is, so \" does not end the string.
                    if (text[i] == '\\' && i + 1 < text.size()) {
                        const char e = text[++i];
                        value += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                    } else {
                        value += text[i];
                    }
                }
                if (i >= text.size()) {
                    fail("a string without its closing quote");
                }
                ++i;
                args.push_back(value);
            } else if (text[i] == '(') {
                fail("nested expressions are not supported");
            } else {
                const std::string value = atom();
                // The number is checked but kept as text, because the commands parse their tokens
                // themselves. Symbols such as variable names are refused.
                if (!ParseNumber(value)) {
                    fail("the argument " + value + " is not supported");
                }
                args.push_back(value);
            }
        }
        if (i >= text.size()) {
            fail("an expression without its closing parenthesis");
        }
        ++i;
        if (function == "COMMAND") {
            // Arguments of successive calls join one queue, so one command may be spread over
            // several calls.
            tokens.insert(tokens.end(), args.begin(), args.end());
        } else if (function != "PRINC" || args.size() > 1) {
            // An argument given to princ is accepted and dropped, not shown.
            fail("the function " + function + " is not supported");
        }
    }
    return tokens;
}

// Runs the commands of one text from first to last, with the token queue as the state its methods
// share. It keeps a reference to the session and a view of the text, so both must outlive it.
class CommandRunner {
public:
    CommandRunner(const SessionPtr& session, std::string_view text)
        : session_(*session), text_(text) {
        // An opening parenthesis as the first character that is not blank selects the AutoLISP
        // reading. Blanks in front of typed text are still tokenized and come out as empty tokens,
        // which Run skips.
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        tokens_ = first != std::string_view::npos && text[first] == '(' ? SplitLisp(text)
                                                                        : SplitTyped(text);
    }

    void Run() {
        while (!tokens_.empty()) {
            const std::string name = Take();
            if (name.empty()) {
                continue;  // a CAD repeats its last command on a lone Enter; not done here
            }
            std::string_view key = name;
            // The underscore goes before the hyphen, so "_-INSERT", "-INSERT" and "INSERT" all
            // reach the same command. Names have to be complete; abbreviations are accepted for
            // options only.
            if (!key.empty() && key.front() == '_') {
                key.remove_prefix(1);
            }
            if (!key.empty() && key.front() == '-') {
                key.remove_prefix(1);
            }
            const std::string command = Upper(key);
            try {
                if (command == "BOUNDARY") {
                    Boundary();
                } else if (command == "INSERT") {
                    Insert();
                } else if (command == "MOVE") {
                    Move();
                } else if (command == "LEADER") {
                    Leader();
                } else {
                    throw HostError("unknown command \"" + name + "\" in \"" + Printable(text_) +
                                    "\"");
                }
            } catch (const HostCancelled&) {
                // A cancel drops the rest of the text, but what earlier commands did stays. Other
                // errors pass through to the caller.
                Message("*Cancel*");
                return;
            }
        }
    }

private:
    // The queue must not be empty; callers test that first.
    std::string Take() {
        std::string token = std::move(tokens_.front());
        tokens_.pop_front();
        return token;
    }

    void Message(std::string_view text) {
        if (session_.input) {
            session_.input->ShowMessage(text);
        }
    }

    // Never returns, which lets callers use a parsed value right after the call without another
    // test.
    [[noreturn]] void Unsupported(std::string_view command, std::string_view token) {
        throw HostError(std::string(command) + ": \"" + std::string(token) +
                        "\" is not supported (in \"" + Printable(text_) + "\")");
    }

    // The next point: from the text, else from the input source. Nothing for Enter.
    std::optional<Point3> NextPoint(std::string_view command, const std::string& prompt,
                                    const std::optional<Point3>& base = std::nullopt) {
        // Typed tokens come first, and one that is not a point is an error rather than a reason to
        // ask. A caller that allows option words therefore has to test for them before calling.
        if (!tokens_.empty()) {
            const std::string token = Take();
            if (token.empty()) {
                return std::nullopt;
            }
            if (auto p = ParsePoint(token)) {
                return p;
            }
            Unsupported(command, token);
        }
        // Reached only when the text has run out. The base point is passed along with the prompt
        // and has no effect on typed coordinates, which are taken as they stand.
        const InputAnswer answer = session_.Ask({InputKind::kPoint, prompt, base});
        if (answer.kind == InputAnswer::Kind::kEnter) {
            return std::nullopt;
        }
        if (answer.kind != InputAnswer::Kind::kPoint) {
            throw HostError(std::string(command) + ": a point was expected, not a window");
        }
        return answer.first;
    }

    // Unlike a point, a missing number is never asked for.
    double NextNumber(std::string_view command) {
        if (tokens_.empty()) {
            throw HostError(std::string(command) + ": a number is missing in \"" +
                            Printable(text_) + "\"");
        }
        const std::string token = Take();
        const auto value = ParseNumber(token);
        if (!value) {
            Unsupported(command, token);
        }
        return *value;
    }

    void SetLastPoint(const Point3& p) {
        WriteSystemVariable(session_, "LASTPOINT", Variant(Variant::DoubleArray{p[0], p[1], p[2]}));
    }

    // ---- -BOUNDARY

    void Boundary() {
        // All picks are gathered before the first trace, so a bad token or a cancel among them
        // leaves the drawing untouched. The list ends at Enter: text that stops after a point
        // leads to a prompt for another.
        std::vector<Point3> picks;
        for (;;) {
            if (!tokens_.empty() && IsKeyword(tokens_.front(), "ADVANCED")) {
                Take();
                BoundaryOptions();
                continue;
            }
            const auto p = NextPoint("-BOUNDARY", "Specify internal point or [Advanced options]: ");
            if (!p) {
                break;
            }
            picks.push_back(*p);
        }
        for (const Point3& p : picks) {
            TraceAt({p[0], p[1]});
        }
    }

    // Checks the options without storing anything, since the result is a polyline in any case. An
    // empty token ends them: in "A O P  1,2" the double space after P closes the options and 1,2
    // is the first pick.
    void BoundaryOptions() {
        while (!tokens_.empty()) {
            const std::string option = Take();
            if (option.empty()) {
                return;
            }
            if (!IsKeyword(option, "OBJECT")) {
                Unsupported("-BOUNDARY", option);
            }
            // Enter or the end of the text at this place accepts the polyline.
            const std::string kind = tokens_.empty() ? std::string() : Take();
            if (!kind.empty() && !IsKeyword(kind, "POLYLINE")) {
                Unsupported("-BOUNDARY", kind);
            }
        }
    }

    void TraceAt(PlanePoint pick) {
        const std::optional<PlaneBox> extents = session_.index.Extents();
        std::optional<TracedBoundary> traced;
        // A point that a ray can leave the drawing from lies in no region. Otherwise the
        // window grows until it holds the drawing, or, when it finds no region at all, until it
        // holds the view wherever the point lies in it: like a CAD's boundary command, the
        // search looks at what the user can see. When the first window finds no region, a way
        // out of the drawing between the linework means no region before the window grows. A
        // region in the first window, though it reaches the window's edge, rules such a way out
        // out: its ring is linework that any way out crosses (see ClearPathOut).
        if (extents && !OutsideEveryRegion(session_, pick, *extents, kBoundaryJoinTolerance)) {
            const double view = ViewSize(session_);
            // The tiny lower limit keeps the first half side above zero, because a window of size
            // 0 would stay 0 however often it is multiplied.
            const double size = std::max({extents->Width(), extents->Height(), view, 1e-9});
            const double firstHalf = size * kFirstWindowFraction;
            // For a drawing 1000 units square and a view of 100, half sides of 15.625, 62.5 and
            // 250 are tried; at 250, past two view heights, a search without a region stops. A
            // region that still touches the window's edge keeps growing past that limit, until it
            // is clear or the window holds the drawing.
            for (double half = firstHalf;; half *= kWindowGrowth) {
                const PlaneBox window = PlaneBox{pick, pick}.Grown(half);
                const bool whole = window.Contains(*extents);
                const BoundaryLinework linework = LineworkIn(window);
                // Replaces the result of the smaller window, so only the last pass counts.
                traced = TraceBoundary(linework.segments, pick, linework.arcs);
                if (traced) {
                    // A face that stays clear of the window's edge met every segment that
                    // could cut it; one that reaches the edge may be cut outside the window.
                    const bool clear = traced->min.x > window.min.x &&
                                       traced->min.y > window.min.y &&
                                       traced->max.x < window.max.x && traced->max.y < window.max.y;
                    if (clear || whole) {
                        break;
                    }
                } else if (whole || half >= kViewsPerSearch * view ||
                           (half == firstHalf &&
                            ClearPathOut(session_, pick, kBoundaryJoinTolerance))) {
                    break;
                }
            }
        }
        if (!traced) {
            Message("No closed boundary around the point.");
            return;
        }
        std::vector<dxf::Point3> vertices;
        for (const PlanePoint& v : traced->outline) {
            // The outline is drawn at height 0, whatever z the pick had.
            vertices.push_back({v.x, v.y, 0.0});
        }
        // Has to be read before the polyline exists; afterwards the last entity would be the new
        // one and nothing would count as created after it.
        dxf::Object* lastBefore = session_.doc->LastModelSpaceEntity();
        const bool bulged = std::any_of(traced->bulges.begin(), traced->bulges.end(),
                                        [](double b) { return b != 0.0; });
        ModelCall([&] {
            session_.doc->CreateLwPolyline(dxf::Space::Model(), vertices, true,
                                           bulged ? traced->bulges : std::vector<double>{});
        });
        session_.ModelEntitiesCreatedAfter(lastBefore);
    }

    // The linework of the lines, polylines, arcs and circles whose extents meet the window.
    BoundaryLinework LineworkIn(const PlaneBox& window) {
        // Gathered afresh for each window, so linework found by a smaller window is not added
        // twice.
        BoundaryLinework linework;
        for (dxf::Object* entity : session_.index.Candidates(window)) {
            AppendBoundaryLinework(session_, *entity, linework);
        }
        return linework;
    }

    // ---- -INSERT

    void Insert() {
        // The name is not asked for, so Enter here is an error too.
        if (tokens_.empty() || tokens_.front().empty()) {
            throw HostError("-INSERT: a block name is missing in \"" + Printable(text_) + "\"");
        }
        const std::string name = Take();
        // Looked up before the point is asked, so the user does not place a block that does not
        // exist.
        if (session_.doc->FindBlock(name) == nullptr) {
            throw HostError("-INSERT: no block named \"" + name + "\"");
        }
        std::optional<double> scale;
        std::optional<double> rotation;
        std::optional<Point3> point;
        // Options may come in either order and be repeated, the last value counting. They are read
        // from the text only; an answer from the input source has to be a point.
        while (!point) {
            if (!tokens_.empty() && IsKeyword(tokens_.front(), "SCALE")) {
                Take();
                scale = NextNumber("-INSERT");
                continue;
            }
            if (!tokens_.empty() && IsKeyword(tokens_.front(), "ROTATE")) {
                Take();
                rotation = NextNumber("-INSERT");
                continue;
            }
            point = NextPoint("-INSERT", "Specify insertion point or [Basepoint/Scale/Rotate]: ");
            if (!point) {
                throw HostCancelled("no insertion point");
            }
        }
        // Without preset scale and rotation the text may go on with them.
        double scaleX = scale.value_or(1.0);
        double scaleY = scaleX;
        // After the point come the X scale, the Y scale and the rotation, each with Enter for its
        // default. In "-INSERT DOOR 5,5 2  45" the double space leaves Y equal to X, giving 2, 2
        // and 45 degrees. A preset value removes its own tokens from this sequence. A further
        // command in the same text can follow only once these are filled, or its name is read as a
        // number and refused.
        if (!scale && !tokens_.empty()) {
            const std::string x = Take();
            scaleX = scaleY = x.empty() ? 1.0 : NumberOf("-INSERT", x);
            if (!tokens_.empty()) {
                const std::string y = Take();
                scaleY = y.empty() ? scaleX : NumberOf("-INSERT", y);
            }
        }
        if (!rotation && !tokens_.empty()) {
            const std::string r = Take();
            rotation = r.empty() ? 0.0 : NumberOf("-INSERT", r);
        }
        // Tested before anything is created. Negative scales are let through.
        if (scaleX == 0.0 || scaleY == 0.0) {
            throw HostError("-INSERT: a scale cannot be 0");
        }
        dxf::Object* lastBefore = session_.doc->LastModelSpaceEntity();
        ModelCall([&] {
            dxf::Object& insert = session_.doc->CreateInsert(
                dxf::Space::Model(), name, {(*point)[0], (*point)[1], (*point)[2]});
            if (scaleX != 1.0 || scaleY != 1.0) {
                insert.WriteDouble(gc::kInsertScaleX, scaleX, "AcDbBlockReference");
                insert.WriteDouble(gc::kInsertScaleY, scaleY, "AcDbBlockReference");
                // Z follows the X scale, also when Y differs: scales of 2 and 3 give a Z of 2.
                insert.WriteDouble(gc::kInsertScaleZ, scaleX, "AcDbBlockReference");
            }
            if (rotation.value_or(0.0) != 0.0) {
                dxf::Insert(insert).SetRotationDegrees(*rotation);
            }
        });
        session_.ModelEntitiesCreatedAfter(lastBefore);
        SetLastPoint(*point);
    }

    // For a token already taken from the queue, where the caller has first dealt with Enter;
    // NextNumber takes its own.
    double NumberOf(std::string_view command, const std::string& token) {
        const auto value = ParseNumber(token);
        if (!value) {
            Unsupported(command, token);
        }
        return *value;
    }

    // ---- MOVE

    void Move() {
        std::vector<dxf::Object*> selection;
        // Keeps each entity once, in the order found. Options can overlap, as with Last and All,
        // and an entity listed twice would be moved twice.
        auto add = [&](dxf::Object* e) {
            if (e != nullptr && !e->IsDeleted() &&
                std::find(selection.begin(), selection.end(), e) == selection.end()) {
                selection.push_back(e);
            }
        };
        const EntityFilter none(SelectionFilter{});
        // Selection words are read until an empty token or the end of the text: "MOVE L  0,0 5,0"
        // selects the last entity, closes the selection at the double space and moves it 5 along
        // x.
        while (!tokens_.empty()) {
            const std::string option = Take();
            if (option.empty()) {
                break;
            }
            if (IsKeyword(option, "PREVIOUS")) {
                for (dxf::Object* e : session_.previousSelection) {
                    add(e);
                }
            } else if (IsKeyword(option, "LAST")) {
                add(LastEntity(session_, none));
            } else if (IsKeyword(option, "ALL", 3)) {
                for (dxf::Object* e : AllEntities(session_, none)) {
                    add(e);
                }
            } else {
                Unsupported("MOVE", option);
            }
        }
        if (selection.empty()) {
            Message("Nothing selected.");
            // The tokens left were meant as points for this move and would otherwise be run as
            // command names. Commands after them are dropped as well.
            tokens_.clear();
            return;
        }
        const auto base = NextPoint("MOVE", "Specify base point or [Displacement]: ");
        if (!base) {
            throw HostCancelled("no base point");
        }
        // Set before the second point is asked, so it stays set even if that prompt is cancelled.
        SetLastPoint(*base);
        const auto second =
            NextPoint("MOVE", "Specify second point or <use first point as displacement>: ", base);
        // Enter at the second prompt turns the base point into the displacement: a base of 3,4
        // moves everything by 3 along x and 4 along y, measured from the origin.
        const Point3 from = second ? *base : Point3{0.0, 0.0, 0.0};
        const Point3 to = second ? *second : *base;
        const Placement placement =
            Placement::Translation({from[0], from[1], from[2]}, {to[0], to[1], to[2]});
        // The whole selection is checked before any of it moves, so one entity that cannot be
        // transformed stops the command with nothing changed.
        for (const dxf::Object* e : selection) {
            const std::string why = WhyNotTransformable(*e, placement);
            if (!why.empty()) {
                throw HostError("MOVE: " + why);
            }
        }
        for (dxf::Object* e : selection) {
            ModelCall([&] { TransformEntity(*e, placement); });
            // Told after each entity rather than at the end, so those already moved are reported
            // even if a later one throws.
            session_.EntityChanged(*e);
        }
        session_.RememberSelection(selection);
        SetLastPoint(to);
    }

    // ---- LEADER

    void Leader() {
        std::vector<Point3> points;
        const auto first = NextPoint("LEADER", "Specify leader start point: ");
        if (!first) {
            throw HostCancelled("no leader start point");
        }
        points.push_back(*first);
        for (;;) {
            // The word has to be tested here, because NextPoint would refuse it. Enter ends the
            // points in the same way.
            if (!tokens_.empty() && IsKeyword(tokens_.front(), "ANNOTATION")) {
                Take();
                break;
            }
            const auto next = NextPoint(
                "LEADER",
                "Specify next point or [Annotation/Format/Undo] <Annotation>: ", points.back());
            if (!next) {
                break;
            }
            points.push_back(*next);
        }
        if (points.size() < 2) {
            throw HostError("LEADER: a leader needs two points");
        }
        // Annotation: Enter for the options, then None.
        if (!tokens_.empty()) {
            const std::string annotation = Take();
            if (!annotation.empty()) {
                Unsupported("LEADER", annotation);
            }
            if (!tokens_.empty()) {
                const std::string option = Take();
                if (!IsKeyword(option, "NONE")) {
                    // Enter at this place would choose multiline text, so the message names that
                    // instead of showing an empty token.
                    Unsupported("LEADER", option.empty() ? "Mtext" : option);
                }
            }
        }
        AddLeader(points);
        SetLastPoint(points.back());
    }

    void AddLeader(const std::vector<Point3>& points) {
        dxf::Document& doc = *session_.doc;
        // The session's dimension settings are stored with the leader itself, through its size in
        // R12 and through a style override in later formats.
        const double arrowSize = ReadSystemVariable(session_, "DIMASZ").ToDouble();
        const double scale = ReadSystemVariable(session_, "DIMSCALE").ToDouble();
        const std::string arrow = ReadSystemVariable(session_, "DIMLDRBLK").As<std::string>();
        std::vector<dxf::Point3> vertices;
        for (const Point3& p : points) {
            vertices.push_back({p[0], p[1], p[2]});
        }
        dxf::Object* lastBefore = doc.LastModelSpaceEntity();
        ModelCall([&] {
            if (doc.IsR12()) {
                // R12 draws the arrow itself, DIMASZ (given here) times $DIMSCALE long.
                double headerScale = 1.0;
                // A header value that is absent, not a real number or not positive counts as 1,
                // which also keeps the division below from dividing by zero.
                if (auto v = doc.ReadHeaderVar("$DIMSCALE")) {
                    if (const double* d = std::get_if<double>(&*v); d != nullptr && *d > 0.0) {
                        headerScale = *d;
                    }
                }
                // Dividing by the header's scale cancels the factor applied on drawing: a size of
                // 2.5, a scale of 10 and a header scale of 5 store 5, which is drawn 25 long, the
                // same as 2.5 times 10.
                doc.CreateLeader(dxf::Space::Model(), vertices,
                                 arrowSize * (scale > 0.0 ? scale : 1.0) / headerScale);
                return;
            }
            dxf::Object& leader = doc.CreateLeader(dxf::Space::Model(), vertices, std::nullopt);
            // The override is a flat list between braces, with each variable's number directly
            // before its value, so items can only be added in pairs.
            std::vector<dxf::XDataItem> style{
                {gc::kXDataString, std::string("DSTYLE")},
                {gc::kXDataControl, std::string("{")},
                {gc::kXDataInt16, std::int64_t{kDimensionArrowSize}},
                {gc::kXDataReal, arrowSize},
                {gc::kXDataInt16, std::int64_t{kDimensionScale}},
                {gc::kXDataReal, scale},
            };
            // A named arrow is a block; one the drawing does not hold is left to the style.
            if (!arrow.empty()) {
                // The override refers to the block by its record's handle, not by name, so a
                // record without a handle cannot be used.
                if (const dxf::Object* record = doc.FindTableEntry("BLOCK_RECORD", arrow);
                    record != nullptr && record->HasHandle()) {
                    style.push_back({gc::kXDataInt16, std::int64_t{kDimensionLeaderArrow}});
                    style.push_back({gc::kXDataHandle, dxf::FormatHandle(record->Id())});
                }
            }
            // Added last because the arrow pair above is optional and has to stand inside the
            // braces.
            style.push_back({gc::kXDataControl, std::string("}")});
            doc.WriteXData(leader, "ACAD", style);
        });
        session_.ModelEntitiesCreatedAfter(lastBefore);
    }

    Session& session_;
    // The text as given, used only in error messages.
    std::string_view text_;
    // What is still to be read, next token first; an empty string is Enter.
    std::deque<std::string> tokens_;
};

}  // namespace

// Runs all commands of the text before returning. The session must not be null.
void RunCommandLine(const SessionPtr& session, std::string_view text) {
    // Splitting happens here, before the session is marked busy, so text that cannot be split
    // throws with the idle flag untouched.
    CommandRunner runner(session, text);
    struct Busy {
        Session& s;
        explicit Busy(Session& session) : s(session) { s.idle = false; }
        // Done in a destructor so that the session becomes idle again when a command throws, too.
        ~Busy() { s.idle = true; }
    } busy(*session);
    runner.Run();
}

}  // namespace velmo::embedded
