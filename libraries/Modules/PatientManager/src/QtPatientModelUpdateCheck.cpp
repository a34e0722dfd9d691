#include "QtPatientModelUpdateCheck.h"

#include "Base/LogLine.h"
#include "IO/DataIOManager.h"

QtPatientModelUpdateCheck::QtPatientModelUpdateCheck(QObject* parent)
    : QObject(parent)
{
}

QtPatientModelUpdateCheck::~QtPatientModelUpdateCheck() = default;

void QtPatientModelUpdateCheck::setModel(const List* list)
{
    m_list = list;
}

void QtPatientModelUpdateCheck::setHoldFlag(bool hold)
{
    m_hold = hold;
}

void QtPatientModelUpdateCheck::check()
{
    if (!m_list || m_hold)
        return;
    std::vector<krv::URI> listed;
    const CaError error = DataIOManager::patientList(listed);
    if (error != CaError::nullError) {
        if (m_reportReadError) {
            KRV_UERROR << "Could not read local patient repository.\n" << "Reason: " << error;
            KRV_ERROR << "Could not read local patient repository.\n" << "Reason: " << error;
            m_reportReadError = false;
        }
        return;
    }
    m_reportReadError = true;
    // The list is not touched after the announcement, which re-reads it.
    if (differs(listed))
        emit modelChanged();
}

bool QtPatientModelUpdateCheck::differs(const std::vector<krv::URI>& listed) const
{
    if (listed.size() != m_list->size())
        return true;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        MetaInformation meta;
        DataIOManager::loadPatientMetaInfo(listed[i], meta);
        const Entry& entry = (*m_list)[i];
        if (entry.first != listed[i] || !(entry.second == meta))
            return true;
    }
    return false;
}
