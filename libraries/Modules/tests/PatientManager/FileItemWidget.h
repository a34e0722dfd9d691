#pragma once

#include "DataUtils/DataFactory.h"
#include "DataUtils/QtDataConfigurationWidget.h"
#include "ScopedDataLink.h"

// The loading widget of the tests' own data class: OK writes a small file
// into a new folder of the binary-data repository and gives the item that
// file as its location, as a loading widget copies what it loads there.
class FileItemWidget : public QtDataConfigurationWidget
{
public:
    FileItemWidget(Data* data, const QString& extra, QWidget* parent);
    bool ok() override;
};

// Links "KeyValueData" to FileItemWidget under "Test File" for loading
// (type 2) for the life of the returned link.
krv::test::ScopedDataLink linkFileItemWidget();
