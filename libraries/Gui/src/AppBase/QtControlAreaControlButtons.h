#pragma once

#include "AppBase/ModuleConfig.h"
#include "AppBase/QuadViewConfig.h"
#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <array>

class CaSubject;
class QAbstractButton;
class QButtonGroup;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QtAppModuleProxy;
class QtQuadView;

// The touch-screen buttons of the quad view's layouts: a main button that
// restores four even cells, and one button per layout stored in the active
// module's general options. A short press applies the button's layout;
// holding a layout button for the hold-down time (from the quad-view
// configuration, 2 s by default) stores the viewer's current layout in it
// instead. Each button shows its layout as four cells in the configured
// cell colours. While the viewer's aspect ratio is locked the buttons are
// hidden.
class KRV_GUI_EXPORT QtControlAreaControlButtons : public QWidget
{
    Q_OBJECT

public:
    using Layout = std::array<QSize, 4>;

    explicit QtControlAreaControlButtons(DataPointer<QuadViewConfig> config, QWidget* parent = nullptr);
    ~QtControlAreaControlButtons() override;

    QToolButton* mainButton() const { return m_mainButton; }
    // The layout buttons in order; null outside 0 to count - 1.
    QAbstractButton* layoutButton(int index) const;
    int layoutButtonCount() const;
    int holdDownTime() const { return m_holdDownTime; }

    // The picture of a layout: four cells of the given per-mille shares in
    // the configured colours (black without configuration) on black.
    static QPixmap layoutPicture(const Layout& layout, const QuadViewConfig* config);

    // Follows the viewer's aspect-ratio lock and makes one button per
    // layout of the module's options, each showing its layout.
    void refreshModule();

public slots:
    // Appends or deletes layout buttons until there are count (none for a
    // negative count).
    void setNumButtons(int count);
    void setViewerStateLocked(bool locked);
    // Redraws a layout button for the four shares; other indexes are
    // ignored.
    void setButtonToViewerDimensions(int index, QSize resource0, QSize resource1, QSize resource2,
                                     QSize resource3);
    void setHoldDownTime(int msec);
    // The layouts of the module's general options; null, no module: the
    // layout buttons then neither apply nor store a layout.
    void moduleActivated(const QtAppModuleProxy* proxy);

private slots:
    void minPressTimeOver();
    void buttonPressed();
    void buttonReleased();

private:
    static Layout evenLayout();

    void drawButton(QAbstractButton* button, const Layout& layout);
    // The options' layout index; false without options or such a layout.
    bool storedLayout(int index, Layout& layout) const;
    // Draws every layout button for the layout it has stored.
    void drawStoredLayouts();
    void refreshConfiguration();
    void configurationChanged(CaSubject* subject, void* userData, const char* event, void* callData);
    void moduleOptionsChanged(CaSubject* subject, void* userData, const char* event, void* callData);
    void followViewer();
    void setModuleOptions(DataPointer<ModuleConfig> options);

    // The viewer whose aspect-ratio signal reaches setViewerStateLocked;
    // a viewer made again is connected again.
    QPointer<QtQuadView> m_connectedViewer;
    QTimer* m_timer;
    QToolButton* m_mainButton;
    QButtonGroup* m_group;
    QVBoxLayout* m_box;
    int m_holdDownTime = QuadViewConfig::defaultHoldDownTime;
    bool m_released = true;
    int m_pressedIndex = -1;
    DataPointer<QuadViewConfig> m_config;
    DataPointer<ModuleConfig> m_moduleOptions;
};
