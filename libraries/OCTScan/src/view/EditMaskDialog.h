#pragma once

#include <QDialog>

namespace krv::oct {

class LocalizerGraphicsViewer;

// The "Edit Mask" dialog: the localizer, on which a region tool draws mask
// polygons, and a button that asks for every mask to be deleted. The host
// gives the viewer its scan and reacts to the polygons and the button.
class EditMaskDialog : public QDialog
{
    Q_OBJECT

public:
    EditMaskDialog();
    ~EditMaskDialog() override;

    LocalizerGraphicsViewer* getLocalizerViewer() const { return m_localizerViewer; }

signals:
    void btnClearClicked();

private:
    LocalizerGraphicsViewer* m_localizerViewer;
};

} // namespace krv::oct
