// Writes dialog templates in the layer's binary form (resformat.h): the
// resource compiler for module resources, the layer for its own dialogs.
#pragma once
#include <string>
#include <vector>

#include "desktop/kernel/resformat.h"

namespace kivo::ui {

class DialogTemplate {
 public:
  DialogTemplate() = default;
  DialogTemplate(DWORD style, short x, short y, short cx, short cy) {
    head_.style = style;
    head_.x = x, head_.y = y, head_.cx = cx, head_.cy = cy;
  }
  DLGTEMPLATE& head() { return head_; }
  void menu(const std::string& name) { menu_ = name; }
  void windowClass(const std::string& name) { class_ = name; }
  void caption(const std::string& text) { caption_ = text; }
  void font(int points, const std::string& face) {
    points_ = points;
    face_ = face;
  }
  // The style is the item's own: WS_CHILD and WS_VISIBLE are not added.
  void item(const std::string& cls, WORD id, const std::string& text, short x, short y, short cx, short cy,
            DWORD style, DWORD exStyle = 0) {
    DLGITEMTEMPLATE it{};
    it.id = id;
    it.x = x, it.y = y, it.cx = cx, it.cy = cy;
    it.style = style;
    it.dwExtendedStyle = exStyle;
    std::string one(reinterpret_cast<const char*>(&it), sizeof it);
    text0(one, cls);
    text0(one, text);
    one += std::string(2, '\0');  // no creation bytes
    items_.push_back(one);
  }
  std::string bytes() const {
    DLGTEMPLATE t = head_;
    t.cdit = WORD(items_.size());
    if (points_) t.style |= DS_SETFONT;
    std::string d(reinterpret_cast<const char*>(&t), sizeof t);
    text0(d, menu_);
    text0(d, class_);
    text0(d, caption_);
    if (t.style & DS_SETFONT) {
      d += char(points_ & 0xFF);
      d += char((points_ >> 8) & 0xFF);
      text0(d, face_);
    }
    // Items start on 4-byte boundaries of the template.
    for (const std::string& one : items_) {
      while (d.size() % 4) d += '\0';
      d += one;
    }
    return d;
  }

 private:
  static void text0(std::string& d, const std::string& s) {
    d += s;
    d += '\0';
  }
  DLGTEMPLATE head_{};
  std::string menu_, class_, caption_, face_;
  int points_ = 0;
  std::vector<std::string> items_;
};

}  // namespace kivo::ui
