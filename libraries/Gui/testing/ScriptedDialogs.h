#pragma once

#include "Base/UserDialogs.h"

#include <deque>
#include <vector>

namespace krv::test {

// Answers the file dialogs and questions of krv::UserDialogs from a script
// for its life, and records what was asked. A request without a scripted
// answer fails the test and is answered as cancelled (no path, the escape
// answer No); an answer left over fails the test too.
class ScriptedDialogs : public UserDialogs::Answerer
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // The answer to the next file request; an empty list cancels it.
    ScriptedDialogs& choose(const QStringList& paths);
    // The answer to the next question.
    ScriptedDialogs& answerWith(QMessageBox::StandardButton button);

    const std::vector<UserDialogs::FileRequest>& fileRequests() const { return m_fileRequests; }
    const std::vector<UserDialogs::Question>& questions() const { return m_questions; }

    QStringList chooseFiles(const UserDialogs::FileRequest& request) override;
    QMessageBox::StandardButton answer(const UserDialogs::Question& question) override;

private:
    UserDialogs::Answerer* m_previous;
    std::deque<QStringList> m_choices;
    std::deque<QMessageBox::StandardButton> m_answers;
    std::vector<UserDialogs::FileRequest> m_fileRequests;
    std::vector<UserDialogs::Question> m_questions;
};

} // namespace krv::test
