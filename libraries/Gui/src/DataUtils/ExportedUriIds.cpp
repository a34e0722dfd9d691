#include "DataUtils/ExportedUriIds.h"

#include "Base/CaError.h"
#include "Base/URI.h"
#include "Data/Data.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace krv {

namespace {

const QString imagePrefix = QStringLiteral("SliceImage");

// The number of a numbered image id; false for any other id.
bool imageNumber(const QString& id, qulonglong& number)
{
    static const QRegularExpression numbered(QStringLiteral("^SliceImage([0-9]+)$"));
    const QRegularExpressionMatch match = numbered.match(id);
    if (!match.hasMatch())
        return false;
    bool fits = false;
    number = match.captured(1).toULongLong(&fits);
    // Too many digits for a number: ordered after every number that fits.
    if (!fits)
        number = ~qulonglong(0);
    return true;
}

} // namespace

std::vector<QString> exportedUriIds(const std::vector<QString>& ids)
{
    std::vector<QString> exported = ids;
    // (number, position) of every numbered image id; the position breaks
    // ties such as "SliceImage1" and "SliceImage01".
    std::vector<std::pair<qulonglong, std::size_t>> images;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        qulonglong number = 0;
        if (imageNumber(ids[i], number))
            images.emplace_back(number, i);
    }
    std::sort(images.begin(), images.end());
    for (std::size_t rank = 0; rank < images.size(); ++rank)
        exported[images[rank].second] = imagePrefix + QString::number(rank);
    return exported;
}

void moveLocations(Data* item, const LocationMove& move, const LocationFailure& failed)
{
    std::vector<QString> ids;
    item->getAvailableUriIds(ids);
    const std::vector<krv::URI> uris = item->getUris();
    const std::vector<QString> movedIds = exportedUriIds(ids);
    for (const QString& id : ids)
        item->deleteUri(id);
    for (std::size_t i = 0; i < uris.size() && i < movedIds.size(); ++i) {
        const krv::URI& former = uris[i];
        const std::optional<QString> path = move(former);
        if (!path)
            continue;
        // Built from its parts, so that a "#" or "?" in a file name stays
        // part of the path.
        const krv::URI moved(former.scheme(), QString(), QString(), QString(), *path,
                             former.query(QUrl::FullyEncoded), QString());
        const CaError error = item->setUri(movedIds[i], moved);
        if (error != CaError::nullError)
            failed(movedIds[i], error);
    }
}

} // namespace krv
