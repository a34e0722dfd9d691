/*
 * Derives the folders from one temporary root and writes them as URIs into the settings before the
 * test body runs, so code that looks up its repositories there works inside that root.
 */
#pragma once

#include "Base/Settings.h"
#include "Base/URI.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace krv::test {

// A patient repository and a configuration repository of their own in a
// fresh temporary directory, entered in the settings.
class RepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here leaves the settings untouched, and GoogleTest then skips the
        // test body.
        ASSERT_TRUE(m_root.isValid());
        // Only the patient folder is made here; configDir() is just a path until something creates
        // it.
        ASSERT_TRUE(QDir().mkpath(patientDir()));
        krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri", directoryUri(patientDir()).toString());
        krv::Settings::set("Korvel/Application/ConfigurationBaseUri", directoryUri(configDir()).toString());
    }

    static krv::URI directoryUri(const QString& path) { return krv::URI("file", "", "xml", "", path, "", ""); }
    static krv::URI fileUri(const QString& path, const QString& codec = QString())
    {
        return krv::URI("file", "", codec, "", path, "", "");
    }

    QString rootDir() const { return m_root.path(); }
    QString patientDir() const { return m_root.path() + "/patients"; }
    QString configDir() const { return m_root.path() + "/config"; }

private:
    // GoogleTest builds a new fixture object per test, and destroying it deletes the directory
    // with its contents.
    QTemporaryDir m_root;
};

} // namespace krv::test
