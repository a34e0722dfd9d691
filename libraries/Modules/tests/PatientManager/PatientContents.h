#pragma once

#include "Base/URI.h"
#include "Data/DataPointer.h"
#include "Data/Patient.h"
#include "DataUtils/PatientItems.h"

#include "FileBytes.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <vector>

namespace krv::test {

// Writes bytes to path, making its folder first.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What the user works with of a patient, line by line and sorted: its name,
// every item of its tree (the patient, studies, their items, pictures,
// nested items) by its path of ids and class, and each location by id,
// scheme, query and the bytes of its file. Two patients that the user
// cannot tell apart give the same lines, wherever their files lie.
inline QStringList describePatient(const DataPointer<Patient>& patient)
{
    QStringList lines = {patient->getName()};
    for (const krv::PatientItem& entry : krv::patientItems(patient.get())) {
        const Data* item = entry.item;
        const QString what = QStringLiteral("%1 (%2)").arg(entry.name, QString(item->getClassId()));
        lines << what;
        std::vector<QString> ids;
        item->getAvailableUriIds(ids);
        for (const QString& id : ids) {
            const krv::URI location = item->getUri(id);
            const QByteArray hash =
                QCryptographicHash::hash(bytesOf(location.path(QUrl::FullyDecoded)), QCryptographicHash::Md5);
            lines << QStringLiteral("%1 %2=%3:?%4 %5")
                         .arg(what, id, location.scheme(), location.query(), QString(hash.toHex()));
        }
    }
    lines.sort();
    return lines;
}

} // namespace krv::test
