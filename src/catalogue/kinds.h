// The eight image kinds of the catalogue and what each one selects.
#pragma once

#include "imaging/codecs/codec.h"

#include <array>
#include <optional>

// The image kinds, in the order of the Image Type menu.
enum class ImageKind { Bmp, Gif, Icon, Jpeg, Pcx, Png, Tiff, Wmf };

struct KindInfo {
    ImageKind kind;
    // The extension the directory scan lists: "jpg" and not "jpeg", "tif".
    const char* extension;
    // A longer one listed with it, null for most kinds: "tiff" beside "tif", as common a name
    // for the same files. The Jpeg kind has none: "jpeg" files were never listed.
    const char* alsoListed;
    // The settings value ImageType: "Bmp", "Jpg", "Tiff", ...
    const char* setting;
    // The object names of its Image Type menu item and its speed button, which the main window
    // keeps in step.
    const char* menuItem;
    const char* button;
    // The codec that reads and writes it; none for icons and metafiles, which the picture
    // loading reads and no conversion writes.
    std::optional<imaging::codecs::Format> format;
    // The extension of the files a conversion into it writes; null where there is no codec.
    const char* outputExtension;
};

// One row per kind, in the order of ImageKind.
const std::array<KindInfo, 8>& kinds();
const KindInfo& kindInfo(ImageKind kind);
