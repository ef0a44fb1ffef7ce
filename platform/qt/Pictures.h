#pragma once

#include <QPixmap>

#include "platform/Volumes.h"

// The small pictures of the folder list and the drive selector, drawn by the program at any
// size in pixels.
QPixmap FolderPicture(bool open, int size);
QPixmap DrivePicture(TVolumeKind kind, int size);
