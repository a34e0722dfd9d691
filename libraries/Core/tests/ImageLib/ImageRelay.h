#pragma once

#include "ImageLib/Image.h"

#include <QObject>
#include <QThread>

// Passes images on through a signal, and records what reaches its slot and
// in which thread.
class ImageRelay : public QObject
{
    Q_OBJECT

public:
    krv::ImagePtr received;
    krv::ConstImagePtr receivedConst;
    QThread* receivingThread = nullptr;

signals:
    void imageReady(krv::ImagePtr image);
    void constImageReady(krv::ConstImagePtr image);

public slots:
    void receive(krv::ImagePtr image)
    {
        received = image;
        receivingThread = QThread::currentThread();
    }
    void receiveConst(krv::ConstImagePtr image) { receivedConst = image; }
};
