#pragma once

#include "Data/DataPointer.h"
#include "DataUtils/QtDataConfigurationWidget.h"
#include "DataUtils/StudyConfiguration.h"
#include "krvGuiExport.h"

class QDateTimeEdit;
class QLineEdit;

// Edits a study: its institution, date and time. It starts from the stored
// defaults and the current time, not from the study's own values.
class KRV_GUI_EXPORT QtStudyConfigurationWidget : public QtDataConfigurationWidget
{
    Q_OBJECT

public:
    QtStudyConfigurationWidget(Data* data, const QString& extra, QWidget* parent = nullptr,
                               Qt::WindowFlags flags = Qt::WindowFlags());
    ~QtStudyConfigurationWidget() override;

    bool canSaveAsDefault() override;
    void saveAsDefault() override;

public slots:
    bool ok() override;

private:
    // Null when the item is no study.
    DataPointer<StudyConfiguration> m_configuration;
    QLineEdit* m_institutionEdit = nullptr;
    QDateTimeEdit* m_dateTimeEdit = nullptr;
};
