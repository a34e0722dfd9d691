#include "AppBase/ConfigItemSupport.h"

namespace krv::config {

void announceContentChange(Data& item)
{
    emit item.contentChanged();
    item.notify(Data::CONTENT_CHANGED);
}

} // namespace krv::config
