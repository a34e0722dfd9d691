#include "Base/DLLManager.h"

#include <dlfcn.h>

#include <iostream>

DLLManager::DLLManager(const char* fileName)
{
    // A null name would hand out the program itself instead of a library.
    if (fileName)
        m_handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (m_handle)
        return;
    m_failed = true;
    // The loader's message lives in a buffer of its own that the next call
    // reuses: keep a copy.
    const char* message = fileName ? dlerror() : nullptr;
    m_lastError = message ? message : "No library file name given";
    std::cout << m_lastError << std::endl;
}

DLLManager::~DLLManager()
{
    if (m_handle)
        dlclose(m_handle);
}

bool DLLManager::GetSymbol(void** out, const char* name)
{
    if (!m_handle)
        return false;
    *out = name ? dlsym(m_handle, name) : nullptr;
    dlerror(); // a missing symbol is reported by the null address alone
    return true;
}

const char* DLLManager::LastError() const
{
    return m_failed ? m_lastError.c_str() : nullptr;
}

const char* DLLManager::GetDLLExtension()
{
    return ".so";
}
