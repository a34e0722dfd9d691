#pragma once

#include "Base/Log.h"
#include "Base/QtMessageBoxLogger.h"
#include "GuiTestSession.h"

#include <array>
#include <memory>

class QWidget;

namespace krv::test {

// The user channels shown in real message boxes over parent, as the
// program shows them, for the life of the object; then in the session's
// strings again.
class UserMessageBoxes
{
public:
    explicit UserMessageBoxes(QWidget* parent)
    {
        const char* const channels[] = {"UINFO", "UWARNING", "UERROR"};
        for (int type = 0; type < 3; ++type) {
            m_loggers[type] = std::make_unique<QtMessageBoxLogger>(type, parent);
            Log::getInstance(channels[type], __FILE__, __LINE__).setOStream(m_loggers[type].get());
        }
    }
    ~UserMessageBoxes() { GuiTestSession::captureUserLogs(); }

    UserMessageBoxes(const UserMessageBoxes&) = delete;
    UserMessageBoxes& operator=(const UserMessageBoxes&) = delete;

private:
    std::array<std::unique_ptr<QtMessageBoxLogger>, 3> m_loggers;
};

} // namespace krv::test
