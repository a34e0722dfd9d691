#pragma once

#include "krvCoreExport.h"

#include <QSaveFile>
#include <QString>

namespace krv {

// A file that replaces its target only once every byte has been written:
// the bytes go to a temporary file beside the target, straight to the
// system with every short or failed write detected, are synced to disk and
// then renamed over the target. Dropped without commit(), the temporary file
// is removed and an older target stays as it was. Every file that leaves the
// program for other tools is written through it, so that a failed export
// never leaves a half-written file that looks complete.
class KRV_CORE_EXPORT AtomicFile
{
public:
    explicit AtomicFile(const QString& fileName);

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool open();
    bool write(const char* data, qint64 size);
    bool commit();

    // Why the last step failed.
    QString errorString() const { return m_error; }

private:
    QSaveFile m_file;
    QString m_error;
};

} // namespace krv
