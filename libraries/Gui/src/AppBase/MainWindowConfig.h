#pragma once

#include "Data/Data.h"
#include "Data/DataPointer.h"
#include "krvGuiExport.h"

class QuadViewConfig;

// The stored options of the main window: the layout directions of its
// context area, and the quad-view options as the child "QuadViewConfig".
class KRV_GUI_EXPORT MainWindowConfig : public Data
{
public:
    // The numbers are those of the box layouts' directions, in that order.
    // Any int is a value of the type, so that a caller's number outside them
    // is refused where it is used, not undefined.
    enum LayoutDirections : int { LeftToRight = 0, RightToLeft = 1, TopToBottom = 2, BottomToTop = 3 };
    static constexpr int layoutDirectionCount = 4;

    MainWindowConfig();
    MainWindowConfig(const MainWindowConfig& other);
    MainWindowConfig& operator=(const MainWindowConfig& other);
    ~MainWindowConfig() override;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();

    LayoutDirections innerLayoutDirection() const { return m_innerLayout; }
    void setInnerLayoutDirection(LayoutDirections direction);
    LayoutDirections outerLayoutDirection() const { return m_outerLayout; }
    void setOuterLayoutDirection(LayoutDirections direction);

    // The child "QuadViewConfig"; made (in place of a child of another
    // class under that identifier) when there is none.
    DataPointer<QuadViewConfig> quadViewConfig();

protected:
    using Data::doLoad;
    using Data::doSave;
    // "m_innerLayout", then "m_outerLayout".
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // A missing direction, or a number that is none, keeps what the item has.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    // Top to bottom, as the main window starts its context area.
    LayoutDirections m_outerLayout = TopToBottom;
    LayoutDirections m_innerLayout = TopToBottom;
};

// Registers the factory of the item class once; returns 1.
KRV_GUI_EXPORT int createMainWindowConfigFactory();
