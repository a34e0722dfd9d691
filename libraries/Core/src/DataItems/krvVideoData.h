#pragma once

#include "Data/Data.h"
#include "krvCoreExport.h"

#include <QUrl>

// A reference to a video by its URL; the video itself is not stored.
class KRV_CORE_EXPORT krvVideoData : public Data
{
public:
    krvVideoData();
    krvVideoData(const krvVideoData& other);
    krvVideoData& operator=(const krvVideoData& other);
    ~krvVideoData() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    QUrl getVideoPath() const { return m_videoPath; }
    void setVideoPath(const QUrl& path) { m_videoPath = path; }

protected:
    using Data::doLoad;
    using Data::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // Throws krv::ParsingError when the node holds no path.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    QUrl m_videoPath;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createkrvVideoDataFactory();
