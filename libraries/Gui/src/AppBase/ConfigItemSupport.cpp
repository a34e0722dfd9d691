/*
 * Checks whether a configuration was ever stored before having it read, and sends an item's change
 * over both of its channels.
 */
#include "AppBase/ConfigItemSupport.h"

#include "Base/URI.h"
#include "Data/Configuration.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/IO.h"

#include <QFileInfo>

#include <memory>

namespace krv::config {

CaError loadStoredConfiguration(const QString& name, DataPointer<Configuration>& configuration)
{
    const krv::URI uri = DataTreeIO::createConfigurationUri(name);
    // Only a local store can tell that a file is missing; any other is asked.
    const std::unique_ptr<IO> transport = IO::getIO(uri);
    if (transport && transport->isLocal() && !QFileInfo::exists(uri.path(QUrl::FullyDecoded))) {
        // A configuration that the caller passed in keeps its content; only a null pointer gets a
        // new, empty one.
        if (configuration.isNull())
            configuration = new Configuration;
        return CaError::nullError;
    }
    return DataIOManager::loadConfiguration(name, configuration);
}

void announceContentChange(Data& item)
{
    emit item.contentChanged();
    item.notify(Data::CONTENT_CHANGED);
}

} // namespace krv::config
