// SPDX-License-Identifier: GPL-3.0-or-later
// The form's images come from the compiled-in resources and are scaled, unsmoothed and
// without keeping the aspect ratio, to the size of the label that shows them.
#ifndef IMAGES_H
#define IMAGES_H

#include <QPixmap>
#include <QString>

[[nodiscard]] QPixmap scaledPixmap(const QString &resource, int width, int height);

#endif // IMAGES_H
