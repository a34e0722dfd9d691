/*
 * Points a benchmark's process at folders that the caller names, first through the environment,
 * then through three stored repository addresses. usePrivateHome() comes first, so that the
 * settings which useRepositoriesIn() writes land in the private home.
 */
#pragma once

#include "Base/Settings.h"
#include "Base/URI.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>

#include <cstdlib>

namespace krv::bench {

// Settings and repositories in a folder of their own, never the user's.
inline void usePrivateHome(const QString& home)
{
    // The last argument, 1, makes setenv replace a value already there; with 0 the user's own HOME
    // would stay.
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        ::setenv(variable, QDir::toNativeSeparators(home).toLocal8Bit().constData(), 1);
    QStandardPaths::setTestModeEnabled(true);
}

// The patient, configuration and binary-data repositories in folder.
inline void useRepositoriesIn(const QString& folder)
{
    // mkpath also creates missing parents and accepts a folder that exists, so the same folder can
    // be used again.
    for (const char* name : {"/patients", "/configuration", "/binary"})
        QDir().mkpath(folder + name);
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri",
                       krv::URI::createFileURI("xml", folder + "/patients").toString());
    krv::Settings::set("Korvel/Application/ConfigurationBaseUri",
                       krv::URI::createFileURI("xml", folder + "/configuration").toString());
    krv::Settings::set("Korvel/Application/BinaryDataBaseUri",
                       krv::URI::createFileURI("", folder + "/binary").toString());
}

} // namespace krv::bench
