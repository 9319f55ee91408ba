// The dialog program's images: their paths below the folder that holds the resource file (which
// are also their resource paths after ":/") and the sizes the drawing program gives them.
#pragma once

namespace artwork {

struct Image {
  const char* path;
  int width;
  int height;
};

inline constexpr Image kImages[] = {
    {"artwork/arrow-down.png", 32, 32},  {"artwork/arrow-up.png", 32, 32},
    {"artwork/file-open.png", 32, 32},   {"artwork/edit-preferences.png", 32, 32},
    {"artwork/corvala.png", 64, 64},     {"artwork/logos/qelm-logo-bottom.png", 200, 120},
    {"artwork/help-browse.png", 32, 32},
};

}  // namespace artwork
