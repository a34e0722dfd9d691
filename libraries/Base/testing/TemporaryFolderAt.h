#pragma once

#include <QByteArray>
#include <QString>

namespace krv::test {

// Points the user's temporary folder (TMPDIR) at a path while it lives.
class TemporaryFolderAt
{
public:
    explicit TemporaryFolderAt(const QString& path);
    ~TemporaryFolderAt();

    TemporaryFolderAt(const TemporaryFolderAt&) = delete;
    TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;

private:
    const bool m_wasSet;
    const QByteArray m_previous;
};

} // namespace krv::test
