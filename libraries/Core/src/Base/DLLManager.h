#pragma once

#include "krvCoreExport.h"

#include <string>

// Loads a shared library by file name, looks up its symbols and unloads it
// when destroyed. The caller builds the file name, including the extension
// of GetDLLExtension().
class KRV_CORE_EXPORT DLLManager
{
public:
    // On failure the loader's message becomes LastError() and is printed.
    explicit DLLManager(const char* fileName);
    virtual ~DLLManager();

    DLLManager(const DLLManager&) = delete;
    DLLManager& operator=(const DLLManager&) = delete;

    // False when no library is loaded (out untouched); otherwise stores the
    // symbol's address in out, null when the library lacks it, and is true.
    bool GetSymbol(void** out, const char* name);
    // The loader's message of the failed load; null after a successful one.
    const char* LastError() const;

    static const char* GetDLLExtension();

private:
    void* m_handle = nullptr;
    bool m_failed = false;
    std::string m_lastError;
};
