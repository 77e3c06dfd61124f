/*
 * Turns a list of input answers into text, one answer a line, and back. FormatAnswers writes the
 * kind's word and then its coordinates; ParseAnswers splits a line into words, picks the kind by
 * the first and sends the coordinates through ParseCoordinates. Z is not written and comes back as
 * 0. The two must agree on the words: one changed on one side alone makes the parser throw.
 */
#include "tests/com/AnswerScript.h"

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace velmo::comtest {

namespace {

using embedded::InputAnswer;

std::string Number(double value) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back to the same double,
    // such as 0.1. It adds no terminator, so result.ptr marks the end.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string Coordinates(const Point3& p) {
    return Number(p[0]) + "," + Number(p[1]);
}

// "X,Y" as a point with z 0; nothing when it is not two numbers.
bool ParseCoordinates(const std::string& text, Point3& p) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto x = std::from_chars(text.data(), text.data() + comma, p[0]);
    const auto y = std::from_chars(text.data() + comma + 1, end, p[1]);
    p[2] = 0.0;
    // Both numbers must use up their whole part: "1x,2" fails on x, and "1,2,3" fails because y
    // stops at the second comma.
    return x.ec == std::errc() && x.ptr == text.data() + comma && y.ec == std::errc() &&
           y.ptr == end;
}

}  // namespace

std::string FormatAnswers(const std::vector<InputAnswer>& answers) {
    std::string text;
    for (const InputAnswer& answer : answers) {
        switch (answer.kind) {
            case InputAnswer::Kind::kPoint:
                text += "point " + Coordinates(answer.first);
                break;
            case InputAnswer::Kind::kWindow:
                text += "window " + Coordinates(answer.first) + " " + Coordinates(answer.second);
                break;
            case InputAnswer::Kind::kEnter:
                text += "enter";
                break;
            case InputAnswer::Kind::kEscape:
                text += "escape";
                break;
        }
        text += '\n';
    }
    return text;
}

std::vector<InputAnswer> ParseAnswers(const std::string& text) {
    std::vector<InputAnswer> answers;
    std::istringstream lines(text);
    std::string line;
    // The count goes up for blank lines too, so the number in the error matches the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream words(line);
        std::string kind, first, second, rest;
        // Missing words stay empty, so testing the next word for emptiness catches surplus ones.
        words >> kind >> first >> second >> rest;
        Point3 a{}, b{};
        if (kind.empty()) {
            continue;
        } else if (kind == "point" && ParseCoordinates(first, a) && second.empty()) {
            answers.push_back(InputAnswer::Point(a));
        } else if (kind == "window" && ParseCoordinates(first, a) && ParseCoordinates(second, b) &&
                   rest.empty()) {
            answers.push_back(InputAnswer::Window(a, b));
        } else if (kind == "enter" && first.empty()) {
            answers.push_back(InputAnswer::Enter());
        } else if (kind == "escape" && first.empty()) {
            answers.push_back(InputAnswer::Escape());
        } else {
            throw std::runtime_error(
                "answer line " + std::to_string(number) +
                " is not point X,Y, window X1,Y1 X2,Y2, enter or escape: " + line);
        }
    }
    return answers;
}

}  // namespace velmo::comtest
