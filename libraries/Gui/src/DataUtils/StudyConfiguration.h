#pragma once

#include "Data/Data.h"
#include "krvGuiExport.h"

#include <string>

// The values a new study starts with in the study editor.
class KRV_GUI_EXPORT StudyConfiguration : public Data
{
public:
    StudyConfiguration();
    // A fresh item (empty id) with the institution of other.
    StudyConfiguration(const StudyConfiguration& other);
    StudyConfiguration& operator=(const StudyConfiguration& other);
    ~StudyConfiguration() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    const std::string& institution() const { return m_institution; }
    void setInstitution(const std::string& institution) { m_institution = institution; }

protected:
    using Data::doLoad;
    using Data::doSave;
    // "Institution"; missing, it reads as empty.
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    std::string m_institution;
};
