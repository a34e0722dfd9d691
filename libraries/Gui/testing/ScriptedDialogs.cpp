/*
 * Stands in for the user by installing itself as the answerer of UserDialogs. File choices and
 * button answers wait in two separate queues, each used up in the order it was filled, so the
 * order between a file request and a question is not checked.
 */
#include "ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace krv::test {

ScriptedDialogs::ScriptedDialogs()
    : m_previous(UserDialogs::setAnswerer(this))
{
}

ScriptedDialogs::~ScriptedDialogs()
{
    // Puts back the answerer found at construction, so nested instances must end in reverse order.
    UserDialogs::setAnswerer(m_previous);
    EXPECT_TRUE(m_choices.empty()) << m_choices.size() << " scripted file choices were never asked for";
    EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " scripted answers were never asked for";
}

ScriptedDialogs& ScriptedDialogs::choose(const QStringList& paths)
{
    m_choices.push_back(paths);
    return *this;
}

ScriptedDialogs& ScriptedDialogs::answerWith(QMessageBox::StandardButton button)
{
    m_answers.push_back(button);
    return *this;
}

QStringList ScriptedDialogs::chooseFiles(const UserDialogs::FileRequest& request)
{
    // Recorded before the script is consulted, so an unexpected request shows up in fileRequests()
    // too.
    m_fileRequests.push_back(request);
    if (m_choices.empty()) {
        ADD_FAILURE() << "Unexpected file dialog \"" << request.caption.toStdString() << "\"";
        return QStringList();
    }
    const QStringList paths = m_choices.front();
    m_choices.pop_front();
    return paths;
}

QMessageBox::StandardButton ScriptedDialogs::answer(const UserDialogs::Question& question)
{
    m_questions.push_back(question);
    if (m_answers.empty()) {
        ADD_FAILURE() << "Unexpected question \"" << question.title.toStdString() << "\": "
                      << question.text.toStdString();
        return QMessageBox::No;
    }
    const QMessageBox::StandardButton button = m_answers.front();
    m_answers.pop_front();
    return button;
}

} // namespace krv::test
