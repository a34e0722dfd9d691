#pragma once

#include "Data/Data.h"
#include "krvGuiExport.h"

#include <QColor>

#include <array>

// The stored settings of the work area: a colour for each of the four cell
// positions of the quad view (0 upper left to 3 lower right) and how long a
// control-area button must be held down before it acts differently.
class KRV_GUI_EXPORT QuadViewConfig : public Data
{
public:
    static constexpr int defaultHoldDownTime = 2000;

    QuadViewConfig();
    // Copies colours and time with what a copy of any item takes.
    QuadViewConfig(const QuadViewConfig& other);
    QuadViewConfig& operator=(const QuadViewConfig& other);
    ~QuadViewConfig() override;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();

    // Milliseconds.
    int holdDownTime() const { return m_holdDownTime; }
    // Only a time above 0 is taken.
    void setHoldDownTime(int milliseconds);

    // Black for a position outside 0 to 3.
    QColor resourceColor(int position) const;
    // Only positions 0 to 3 are taken.
    void setResourceColor(int position, const QColor& color);

protected:
    using Data::doLoad;
    using Data::doSave;
    // "Red_i", "Green_i", "Blue_i" for the positions 0 to 3, then
    // "m_holdDownTime".
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // An attribute that is missing keeps the value the item has; a stored
    // colour part is brought into 0 to 255, and a time of 0 or below is
    // not taken, as setHoldDownTime would not take it.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    int m_holdDownTime = defaultHoldDownTime;
    std::array<QColor, 4> m_resourceColors;
};

// Registers the factory of the item class once; returns 1.
KRV_GUI_EXPORT int createQuadViewConfigFactory();
