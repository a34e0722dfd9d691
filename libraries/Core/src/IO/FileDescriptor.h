#pragma once

#include "krvCoreExport.h"

namespace krv {

// Owns one descriptor of the system and closes it when it goes.
class KRV_CORE_EXPORT FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor();

    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    bool isValid() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }

    // Closes the descriptor now. A network file system may report a failed
    // write only here: false then, with errno saying why.
    bool close();
    // Gives the descriptor up without closing it.
    int release();

private:
    int m_descriptor = -1;
};

} // namespace krv
