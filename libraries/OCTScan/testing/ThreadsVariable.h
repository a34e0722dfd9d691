#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace krv::test {

// Sets KRV_SEGMENTATION_THREADS, or unsets it for a null value, for as long
// as it lives and then puts the earlier value back.
class ThreadsVariable
{
public:
    explicit ThreadsVariable(const char* value)
        : m_had(qEnvironmentVariableIsSet(kVariable)), m_before(qgetenv(kVariable))
    {
        if (value)
            qputenv(kVariable, value);
        else
            qunsetenv(kVariable);
    }
    ~ThreadsVariable()
    {
        if (m_had)
            qputenv(kVariable, m_before);
        else
            qunsetenv(kVariable);
    }
    ThreadsVariable(const ThreadsVariable&) = delete;
    ThreadsVariable& operator=(const ThreadsVariable&) = delete;

    static constexpr const char* kVariable = "KRV_SEGMENTATION_THREADS";

private:
    bool m_had;
    QByteArray m_before;
};

} // namespace krv::test
