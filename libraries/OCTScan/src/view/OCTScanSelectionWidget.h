#pragma once

#include "Widgets/QtDataSelectionList.h"

namespace krv::oct {

// The OCT scans of the application's current study, one of which the user
// picks to work on. Filling, following the study and the signals are the
// selection list's.
class OCTScanSelectionWidget : public QtDataSelectionList
{
    Q_OBJECT

public:
    explicit OCTScanSelectionWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~OCTScanSelectionWidget() override;
};

} // namespace krv::oct
