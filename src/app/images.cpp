// SPDX-License-Identifier: GPL-3.0-or-later
#include "images.h"

#include <QImage>

QPixmap scaledPixmap(const QString &resource, int width, int height)
{
    const QImage image(resource);
    return QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio,
                                           Qt::FastTransformation));
}
