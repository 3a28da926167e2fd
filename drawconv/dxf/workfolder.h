// The work folder of ZR_DrawConv: the drop folder of PLT files, with its
// subfolder "old" that keeps a copy of every drawing file read.
#pragma once

#include "basekit/containers/mystringw.h"

// The environment variable ZR_DRAWCONV_WORKDIR when set and not empty, else
// the XDG data folder ($XDG_DATA_HOME, else $HOME/.local/share) followed by
// "zr_drawconv/HPGLFILE/". The folder and its missing parents are created
// with mode 0700. The result ends in '/'.
CMyStringW DrawConvWorkFolder();
