/*
 * Turns logical fonts into FreeType faces with pixel metrics, and measures and renders their
 * characters. openOutlineFont has fontconfig pick a file from one folder, opens and scales it, and
 * shares the result among callers that ask for the same font while one of them still holds it.
 * outlineAdvance and outlineGlyph then work on that object. The library and the configuration are
 * set up on first need by ready(), which expects fontMutex to be held, as does matchFile.
 */
#include "desktop/gdi/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <strings.h>
#include <tuple>

namespace kivo::ui {

namespace {
const char kFontDir[] = "/usr/share/fonts/truetype/dejavu";
}

// Owns its face. The size is set once, when the font is opened, so the metrics and the remembered
// advances stay valid for its lifetime.
struct OutlineFont {
  FT_Face face = nullptr;
  FontMetrics metrics{};
  std::map<unsigned char, int> advances;
  ~OutlineFont() {
    // The face is still null when opening the file failed and the half-made object is dropped.
    if (face) FT_Done_Face(face);
  }
};

namespace {

std::mutex fontMutex;
FT_Library library = nullptr;
FcConfig* config = nullptr;
// Keyed by family, height, weight and italic. Weak references let a font go with its last user;
// the dead entry stays until the same font is opened again.
std::map<std::tuple<std::string, int, int, int>, std::weak_ptr<OutlineFont>> cache;

// A folder of ours, made when missing: a real directory (not a link) that
// the user owns and may write.
bool ownFolder(const std::string& path) {
  // Makes the parents one by one, as mkdir creates a single level: for /a/b/c first /a, then /a/b.
  // Failures are ignored because existing folders fail too; the test at the end decides.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0700);
  mkdir(path.c_str(), 0700);
  struct stat st;
  // lstat looks at the entry itself, where stat would follow a link and report its target.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         access(path.c_str(), W_OK) == 0;
}

// Where fontconfig keeps its cache of the font folder: the user's cache
// home, else a folder of the user's in the temp folder. A configuration
// without one complains on every start.
std::string cacheFolder() {
  std::string base;
  // Relative paths are passed over, so a relative XDG_CACHE_HOME falls back to HOME.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home && home[0] == '/') base = std::string(home) + "/.cache";
  if (!base.empty() && ownFolder(base + "/fontconfig")) return base + "/fontconfig";
  const char* tmp = std::getenv("TMPDIR");
  // The user id in the name keeps users who share a temp folder apart. An empty result makes
  // ready() go on without a cache folder.
  std::string own = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/kivo-fontconfig-" + std::to_string(getuid());
  return ownFolder(own) ? own : std::string();
}

// The path becomes element text in the XML that ready() builds, where a bare ampersand or angle
// bracket would break the parse. Quotes need no change there.
std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

bool ready() {
  if (!library && FT_Init_FreeType(&library) != 0) return false;
  if (!config) {
    // A configuration of its own that knows the pinned folder only.
    config = FcConfigCreate();
    if (!config) return false;
    std::string cache = cacheFolder();
    if (!cache.empty()) {
      // Loaded before the font folder is added, so that the scan of that folder can already use
      // the cache.
      std::string xml = "<fontconfig><cachedir>" + xmlEscaped(cache) + "</cachedir></fontconfig>";
      FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcFalse);
    }
    if (!FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(kFontDir))) return false;
  }
  return true;
}

std::string matchFile(const std::string& family, int weight, bool italic) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Two weights only: 600 and above asks for bold, so 700 is bold and 500 regular.
  FcPatternAddInteger(pat, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // fontconfig expects both substitutions on a pattern before FcFontMatch.
  FcConfigSubstitute(config, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pat, &result);
  std::string file;
  FcChar8* path = nullptr;
  // The path belongs to the match, so it is copied before the match is destroyed.
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<char*>(path);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pat);
  return file;
}

}  // namespace

std::shared_ptr<OutlineFont> openOutlineFont(const LOGFONTA& lf) {
  // A name that fills the whole array has no terminator, so the length is bounded.
  std::string family(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));
  if (strcasecmp(family.c_str(), "System") == 0) return nullptr;
  if (family.empty()) family = "DejaVu Sans";  // a font without a face name is the plain one
  std::lock_guard<std::mutex> lock(fontMutex);
  if (!ready()) return nullptr;
  // Built after the default name is filled in, so a font without a name shares the entry of the
  // plain one.
  auto key = std::make_tuple(family, int(lf.lfHeight), int(lf.lfWeight), int(lf.lfItalic));
  if (auto hit = cache[key].lock()) return hit;
  std::string file = matchFile(family, lf.lfWeight, lf.lfItalic != 0);
  if (file.empty()) return nullptr;
  auto font = std::make_shared<OutlineFont>();
  if (FT_New_Face(library, file.c_str(), 0, &font->face) != 0) return nullptr;
  FT_Face f = font->face;
  // A negative height is the character height, a positive one the cell.
  int h = lf.lfHeight == 0 ? 16 : lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  // A cell height is scaled down to an em size: in a face with 2048 units to the em and 2400 from
  // ascender to descender, a cell of 32 gives 27. Zero and negative heights are used as the em
  // directly.
  int em = h;
  if (lf.lfHeight > 0 && f->ascender - f->descender > 0)
    em = int(int64_t(h) * f->units_per_EM / (f->ascender - f->descender));
  FT_Set_Pixel_Sizes(f, 0, FT_UInt(em > 0 ? em : 1));
  // FreeType gives these in 64ths of a pixel. Adding 63 rounds up, so that no part of a glyph is
  // cut off: 909 (about 14.2) becomes 15.
  int ascent = int((f->size->metrics.ascender + 63) >> 6);
  int descent = int((-f->size->metrics.descender + 63) >> 6);
  int maxWidth = int((f->size->metrics.max_advance + 63) >> 6);
  int xWidth = 0;
  // The width of x stands for the average width, rounded to the nearest pixel, and stays 0 if it
  // cannot be loaded.
  if (FT_Load_Char(f, 'x', FT_LOAD_DEFAULT) == 0) xWidth = int((f->glyph->advance.x + 32) >> 6);
  font->metrics = FontMetrics{ascent + descent, ascent, xWidth, maxWidth, lf.lfWeight ? int(lf.lfWeight) : 400};
  cache[key] = font;
  return font;
}

FontMetrics outlineMetrics(const OutlineFont& font) { return font.metrics; }

int outlineAdvance(OutlineFont& font, unsigned char ch) {
  // Loading a character overwrites the face's single glyph slot, so two threads must not do it at
  // once.
  std::lock_guard<std::mutex> lock(fontMutex);
  auto it = font.advances.find(ch);
  if (it != font.advances.end()) return it->second;
  int adv = 0;
  if (FT_Load_Char(font.face, ch, FT_LOAD_DEFAULT) == 0) adv = int((font.face->glyph->advance.x + 32) >> 6);
  // A character that failed to load is remembered as 0 and not tried again.
  font.advances[ch] = adv;
  return adv;
}

// Rendered in one bit per pixel, so a pixel is either text or background.
void outlineGlyph(OutlineFont& font, unsigned char ch, const std::function<void(int, int)>& plot) {
  // Held while plot runs, and not recursive: plot must not call back into outlineAdvance,
  // outlineGlyph or openOutlineFont.
  std::lock_guard<std::mutex> lock(fontMutex);
  if (FT_Load_Char(font.face, ch, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return;
  FT_GlyphSlot g = font.face->glyph;
  const FT_Bitmap& bm = g->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return;
  // Eight pixels share a byte, leftmost in the highest bit: x = 10 is mask 0x20 of byte 1. Rows
  // count from the cell's top: with an ascent of 15 and a bitmap top of 11, the first row lands on
  // 4.
  for (unsigned y = 0; y < bm.rows; ++y)
    for (unsigned x = 0; x < bm.width; ++x)
      if (bm.buffer[y * bm.pitch + (x >> 3)] & (0x80 >> (x & 7)))
        plot(g->bitmap_left + int(x), font.metrics.ascent - g->bitmap_top + int(y));
}

std::vector<std::string> outlineFamilies(const std::string& family) {
  if (strcasecmp(family.c_str(), "sans-serif") == 0) return {"DejaVu Sans"};
  if (strcasecmp(family.c_str(), "serif") == 0) return {"DejaVu Serif"};
  if (strcasecmp(family.c_str(), "monospace") == 0) return {"DejaVu Sans Mono"};
  std::lock_guard<std::mutex> lock(fontMutex);
  if (!ready()) return {};
  // Bold and italic files repeat their family's name; the set merges them and gives a sorted
  // order.
  std::set<std::string> names;
  FcPattern* all = FcPatternCreate();
  FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet* set = FcFontList(config, all, wanted)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
        names.insert(reinterpret_cast<char*>(name));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(wanted);
  FcPatternDestroy(all);
  std::vector<std::string> out;
  for (const std::string& name : names)
    if (family.empty() || strcasecmp(name.c_str(), family.c_str()) == 0) out.push_back(name);
  return out;
}

}  // namespace kivo::ui
