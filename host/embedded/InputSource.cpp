/*
 * Hands out scripted answers in the order they were queued and records each prompt, even one that
 * an empty queue answers with Escape.
 */
#include "host/embedded/InputSource.h"

namespace velmo::embedded {

ScriptedInput::ScriptedInput(std::vector<InputAnswer> answers)
    : answers_(answers.begin(), answers.end()) {}

InputAnswer ScriptedInput::NextAnswer(const InputRequest& request) {
    prompts_.push_back(request.prompt);
    if (answers_.empty()) {
        return InputAnswer::Escape();
    }
    const InputAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

}  // namespace velmo::embedded
