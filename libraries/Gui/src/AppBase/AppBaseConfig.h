#pragma once

#include "Data/Data.h"
#include "Data/DataPointer.h"
#include "krvGuiExport.h"

class MainWindowConfig;

// The stored options of the application: its show mode, touch-screen mode,
// and the main-window options as the child "MainWindowConfig".
class KRV_GUI_EXPORT AppBaseConfig : public Data
{
public:
    enum ShowMode : int { Minimized = 0, Normal = 1, Maximized = 2, FullScreen = 3 };
    static constexpr int showModeCount = 4;

    AppBaseConfig();
    AppBaseConfig(const AppBaseConfig& other);
    AppBaseConfig& operator=(const AppBaseConfig& other);
    ~AppBaseConfig() override;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();

    bool isTouchScreenModeEnabled() const { return m_touchScreenModeEnabled; }
    void setTouchScreenModeEnabled(bool enabled);
    ShowMode showMode() const { return m_showMode; }
    void setShowMode(ShowMode mode);

    // The child "MainWindowConfig"; made (in place of a child of another
    // class under that identifier) when there is none.
    DataPointer<MainWindowConfig> mainWindowConfig();

protected:
    using Data::doLoad;
    using Data::doSave;
    // "m_touchScreenModeEnabled" (1 or 0), then "m_showMode".
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // A missing attribute, or a show mode that is none, keeps what the item
    // has.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    bool m_touchScreenModeEnabled = false;
    ShowMode m_showMode = Normal;
};

// Registers the factory of the item class once; returns 1.
KRV_GUI_EXPORT int createAppBaseConfigFactory();
