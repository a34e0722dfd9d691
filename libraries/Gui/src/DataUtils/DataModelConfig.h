#pragma once

#include "Data/Data.h"
#include "krvGuiExport.h"

#include <QColor>
#include <QString>

#include <array>
#include <map>
#include <utility>

// How the item model shows a patient or study tree: the colours of its
// group rows, the header and text pattern of each column, the order of the
// columns and whether group rows are shown. A data item, so that it can be
// kept in a configuration; every setter announces CONTENT_CHANGED.
class KRV_GUI_EXPORT DataModelConfig : public Data
{
public:
    enum Columns { NoColumn = -1, NameColumn = 0, DateColumn = 1, TimeColumn = 2 };
    static constexpr int columnCount = 3;

    DataModelConfig();
    DataModelConfig(const DataModelConfig& other);
    DataModelConfig& operator=(const DataModelConfig& other);
    ~DataModelConfig() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    const QColor& dataBackgroundColor() const { return m_dataColor; }
    void setDataBackgroundColor(const QColor& color);
    const QColor& childBackgroundColor() const { return m_childColor; }
    void setChildBackgroundColor(const QColor& color);
    const QColor& processDataBackgroundColor() const { return m_processDataColor; }
    void setProcessDataBackgroundColor(const QColor& color);
    const QColor& studyBackgroundColor() const { return m_studyColor; }
    void setStudyBackgroundColor(const QColor& color);
    bool isDisplayParentItemsEnabled() const { return m_displayParentItems; }
    void setDisplayParentItemsEnabled(bool enabled);

    // Empty for a column that has none.
    QString header(Columns column) const;
    // The text pattern of the column: "%1" placeholders for its values.
    QString data(Columns column) const;
    // The view column the column is shown at; -1 when it has none.
    int position(Columns column) const;
    // The column shown at the view column; NoColumn when none is.
    Columns column(int viewColumn) const;

protected:
    using Data::doLoad;
    using Data::doSave;
    // Colours as their red, green and blue values, then per column its
    // header, text pattern (blanks written as "_") and position, then the
    // group-row flag.
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // Stops at the first missing attribute with its error; what was read
    // before stays.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    // The base name of a colour's stored attributes and the colour.
    using ColorAttribute = std::pair<const char*, QColor DataModelConfig::*>;
    // In the order they are stored.
    static const std::array<ColorAttribute, 4>& colorAttributes();

    QColor m_processDataColor{255, 102, 127};
    QColor m_dataColor{255, 153, 102};
    QColor m_childColor{255, 230, 102};
    QColor m_studyColor{204, 255, 102};
    bool m_displayParentItems = true;
    std::map<Columns, QString> m_headers;
    std::map<Columns, QString> m_texts;
    std::map<Columns, int> m_positions;
    std::map<int, Columns> m_columns;
};

// Registers the factory of the item class once; returns 1.
KRV_GUI_EXPORT int createDataModelConfigFactory();
