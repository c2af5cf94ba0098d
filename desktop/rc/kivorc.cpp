// kivorc: compiles a resource description into a C++ source that hands
// the resources to the layer when the module holding it is loaded.
//
//   kivorc <description> <output.cpp> exe|lib
//
// The description is line-based; '#' starts a comment, texts are in
// double quotes with C escapes, a name is a number (a resource id) or a
// word, flags are names or numbers joined by '|':
//
//   strings ... end            lines of: <id> "text"
//   bitmap <name> <file.bmp>   icon <name> <file.bmp>
//   cursor <name> <file.bmp> <x hotspot> <y hotspot>
//   menu <name> ... end        item <id> "text" [flags], separator,
//                              popup "text" [flags] ... end
//   accelerators <name> ... end
//                              lines of: "c" <id>, or <vkey> <id> virtkey
//                              [shift] [control] [alt]
//   dialog <name> <x> <y> <cx> <cy> ... end
//                              style <flags>, exstyle <flags>, caption "t",
//                              font <points> "face", class "c", menu <name>,
//                              control "class" <id> "text" <x> <y> <cx> <cy>
//                              [<style flags> [<exstyle flags>]]
//
// Files are found beside the description.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/controls.h"
#include "desktop/wm/dialogmanager/dlgtemplate.h"
#include "desktop/kernel/resformat.h"
#include "desktop/kernel/wintypes.h"
#include "desktop/menu.h"

namespace {

struct Token {
  std::string text;
  bool quoted = false;
};

struct Resource {
  int type;
  std::string name;  // digits: an id
  std::string data;
};

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const std::map<std::string, long> kFlags = {
    {"WS_OVERLAPPED", WS_OVERLAPPED}, {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD},
    {"WS_VISIBLE", WS_VISIBLE}, {"WS_DISABLED", WS_DISABLED}, {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},
    {"WS_CLIPCHILDREN", WS_CLIPCHILDREN}, {"WS_CAPTION", WS_CAPTION}, {"WS_BORDER", WS_BORDER},
    {"WS_DLGFRAME", WS_DLGFRAME}, {"WS_VSCROLL", WS_VSCROLL}, {"WS_HSCROLL", WS_HSCROLL},
    {"WS_SYSMENU", WS_SYSMENU}, {"WS_THICKFRAME", WS_THICKFRAME}, {"WS_GROUP", WS_GROUP},
    {"WS_TABSTOP", WS_TABSTOP}, {"WS_MINIMIZEBOX", WS_MINIMIZEBOX}, {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
    {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME}, {"WS_EX_TOPMOST", WS_EX_TOPMOST},
    {"WS_EX_TOOLWINDOW", WS_EX_TOOLWINDOW}, {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE},
    {"DS_SETFONT", DS_SETFONT}, {"DS_MODALFRAME", 0x80L}, {"DS_CENTER", 0x0800L},
    {"DS_CONTEXTHELP", 0x2000L}, {"DS_3DLOOK", 0x0004L},
    {"ES_MULTILINE", ES_MULTILINE}, {"ES_READONLY", ES_READONLY}, {"ES_AUTOVSCROLL", ES_AUTOVSCROLL},
    {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
    {"MF_GRAYED", MF_GRAYED}, {"MF_DISABLED", MF_DISABLED}, {"MF_CHECKED", MF_CHECKED},
    {"MF_MENUBREAK", MF_MENUBREAK}, {"MF_MENUBARBREAK", MF_MENUBARBREAK}, {"MF_HELP", MF_HELP},
};

std::vector<Token> tokenize(const std::string& line, int lineNo) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t{"", true};
      ++i;
      while (i < line.size() && line[i] != '"') {
        char ch = line[i++];
        if (ch == '\\' && i < line.size()) {
          char e = line[i++];
          switch (e) {
            case 'n': ch = '\n'; break;
            case 't': ch = '\t'; break;
            case '\\': ch = '\\'; break;
            case '"': ch = '"'; break;
            case 'x': {
              size_t used = 0;
              ch = char(std::stoi(line.substr(i, 2), &used, 16));
              i += used;
              break;
            }
            default: throw Error("line " + std::to_string(lineNo) + ": unknown escape \\" + e);
          }
        }
        t.text += ch;
      }
      if (i >= line.size()) throw Error("line " + std::to_string(lineNo) + ": unterminated text");
      ++i;
      out.push_back(t);
    } else {
      size_t end = line.find_first_of(" \t\r\"#", i);
      if (end == std::string::npos) end = line.size();
      out.push_back({line.substr(i, end - i), false});
      i = end;
    }
  }
  return out;
}

class Compiler {
 public:
  explicit Compiler(std::string folder) : folder_(std::move(folder)) {}

  void run(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
      ++lineNo_;
      auto t = tokenize(line, lineNo_);
      if (!t.empty()) lines_.push_back({lineNo_, t});
    }
    for (pos_ = 0; pos_ < lines_.size();) top();
  }

  const std::vector<Resource>& resources() const { return out_; }

 private:
  struct Line {
    int no;
    std::vector<Token> t;
  };

  [[noreturn]] void fail(const std::string& what) const {
    int no = pos_ < lines_.size() ? lines_[pos_].no : lineNo_;
    throw Error("line " + std::to_string(no) + ": " + what);
  }

  const Token& arg(const Line& l, size_t i, const char* what) const {
    if (i >= l.t.size()) fail(std::string("missing ") + what);
    return l.t[i];
  }

  long number(const Token& t) const {
    char* end = nullptr;
    long v = std::strtol(t.text.c_str(), &end, 0);
    if (t.quoted || t.text.empty() || *end) fail("not a number: " + t.text);
    return v;
  }

  long flags(const Token& t) const {
    long v = 0;
    std::stringstream s(t.text);
    std::string part;
    while (std::getline(s, part, '|')) {
      auto it = kFlags.find(part);
      if (it != kFlags.end()) v |= it->second;
      else v |= number(Token{part, false});
    }
    return v;
  }

  std::string name(const Token& t) const {
    if (t.text.empty()) fail("empty name");
    return t.text;
  }

  std::string readPicture(const std::string& file) const {
    std::ifstream f(folder_ + "/" + file, std::ios::binary);
    if (!f) fail("cannot read " + file);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (data.size() < 14 + sizeof(BITMAPINFOHEADER) || data[0] != 'B' || data[1] != 'M')
      fail(file + " is not a bitmap file");
    return data.substr(14);
  }

  static void put16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
  }
  static void put32(std::string& s, unsigned long v) {
    put16(s, unsigned(v & 0xFFFF));
    put16(s, unsigned((v >> 16) & 0xFFFF));
  }
  static void putText(std::string& s, const std::string& t) {
    s += t;
    s += '\0';
  }

  void add(int type, const std::string& n, std::string data) { out_.push_back({type, n, std::move(data)}); }

  void top() {
    const Line& l = lines_[pos_++];
    const std::string& kw = l.t[0].text;
    if (kw == "strings") {
      strings();
    } else if (kw == "bitmap" || kw == "icon") {
      add(kw == "bitmap" ? 2 : 3, name(arg(l, 1, "name")), readPicture(arg(l, 2, "file").text));
    } else if (kw == "cursor") {
      std::string d;
      put16(d, unsigned(number(arg(l, 3, "hotspot"))));
      put16(d, unsigned(number(arg(l, 4, "hotspot"))));
      add(1, name(arg(l, 1, "name")), d + readPicture(arg(l, 2, "file").text));
    } else if (kw == "menu") {
      std::string d;
      put16(d, 0);
      put16(d, 0);
      menuLevel(d);
      add(4, name(arg(l, 1, "name")), d);
    } else if (kw == "accelerators") {
      accelerators(name(arg(l, 1, "name")));
    } else if (kw == "dialog") {
      dialog(l);
    } else {
      --pos_;
      fail("unknown statement " + kw);
    }
  }

  bool atEnd() {
    if (pos_ >= lines_.size()) fail("missing end");
    if (lines_[pos_].t[0].text == "end" && !lines_[pos_].t[0].quoted) {
      ++pos_;
      return true;
    }
    return false;
  }

  void strings() {
    while (!atEnd()) {
      const Line& l = lines_[pos_];
      std::string id = std::to_string(number(l.t[0]));
      const Token& text = arg(l, 1, "text");
      if (!text.quoted) fail("text must be quoted");
      std::string d = text.text;
      d += '\0';
      add(6, id, d);
      ++pos_;
    }
  }

  // One level of a menu; the last item gets MF_END.
  void menuLevel(std::string& d) {
    std::vector<size_t> optionAt;
    size_t lastOption = std::string::npos;
    while (!atEnd()) {
      const Line& l = lines_[pos_++];
      const std::string& kw = l.t[0].text;
      lastOption = d.size();
      if (kw == "separator") {
        put16(d, MF_SEPARATOR);
        put16(d, 0);
        putText(d, "");
      } else if (kw == "item") {
        long f = l.t.size() > 3 ? flags(l.t[3]) : 0;
        put16(d, unsigned(f));
        put16(d, unsigned(number(arg(l, 1, "id"))));
        putText(d, arg(l, 2, "text").text);
      } else if (kw == "popup") {
        long f = l.t.size() > 2 ? flags(l.t[2]) : 0;
        put16(d, unsigned(f | MF_POPUP));
        putText(d, arg(l, 1, "text").text);
        menuLevel(d);
      } else {
        --pos_;
        fail("unknown menu entry " + kw);
      }
    }
    if (lastOption == std::string::npos) fail("empty menu");
    d[lastOption] = char(d[lastOption] | MF_END);
  }

  void accelerators(const std::string& n) {
    std::string d;
    while (!atEnd()) {
      const Line& l = lines_[pos_++];
      ACCEL a{};
      if (l.t[0].quoted) {
        if (l.t[0].text.size() != 1) fail("an accelerator character is one character");
        a.key = WORD((unsigned char)l.t[0].text[0]);
      } else {
        a.key = WORD(number(l.t[0]));
      }
      a.cmd = WORD(number(arg(l, 1, "id")));
      for (size_t i = 2; i < l.t.size(); ++i) {
        const std::string& o = l.t[i].text;
        if (o == "virtkey") a.fVirt |= FVIRTKEY;
        else if (o == "shift") a.fVirt |= FSHIFT;
        else if (o == "control") a.fVirt |= FCONTROL;
        else if (o == "alt") a.fVirt |= FALT;
        else fail("unknown accelerator option " + o);
      }
      d.append(reinterpret_cast<const char*>(&a), sizeof a);
    }
    add(9, n, d);
  }

  void dialog(const Line& head) {
    std::string n = name(arg(head, 1, "name"));
    kivo::ui::DialogTemplate t(0, short(number(arg(head, 2, "x"))), short(number(arg(head, 3, "y"))),
                               short(number(arg(head, 4, "width"))), short(number(arg(head, 5, "height"))));
    while (!atEnd()) {
      const Line& l = lines_[pos_++];
      const std::string& kw = l.t[0].text;
      if (kw == "style") t.head().style = DWORD(flags(arg(l, 1, "flags")));
      else if (kw == "exstyle") t.head().dwExtendedStyle = DWORD(flags(arg(l, 1, "flags")));
      else if (kw == "caption") t.caption(arg(l, 1, "caption").text);
      else if (kw == "class") t.windowClass(arg(l, 1, "class").text);
      else if (kw == "menu") t.menu(arg(l, 1, "menu").text);
      else if (kw == "font") t.font(int(number(arg(l, 1, "points"))), arg(l, 2, "face").text);
      else if (kw == "control") {
        t.item(arg(l, 1, "class").text, WORD(number(arg(l, 2, "id"))), arg(l, 3, "text").text,
               short(number(arg(l, 4, "x"))), short(number(arg(l, 5, "y"))), short(number(arg(l, 6, "width"))),
               short(number(arg(l, 7, "height"))),
               DWORD(WS_CHILD | WS_VISIBLE | (l.t.size() > 8 ? flags(l.t[8]) : 0)),
               DWORD(l.t.size() > 9 ? flags(l.t[9]) : 0));
      } else {
        --pos_;
        fail("unknown dialog entry " + kw);
      }
    }
    add(5, n, t.bytes());
  }

  std::string folder_;
  std::vector<Line> lines_;
  size_t pos_ = 0;
  int lineNo_ = 0;
  std::vector<Resource> out_;
};

std::string cName(const std::string& n) {
  bool id = !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
  if (id) return "MAKEINTRESOURCEA(" + n + ")";
  std::string s = "\"";
  for (char c : n) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

void write(std::ostream& o, const std::vector<Resource>& rs, bool exe, const std::string& source) {
  o << "// Generated by kivorc from " << source << ": do not edit.\n"
    << "#include <dlfcn.h>\n#include <cstddef>\n#include \"desktop/kernel/kernel.h\"\n\nnamespace {\n";
  for (size_t i = 0; i < rs.size(); ++i) {
    o << "const unsigned char r" << i << "[] = {";
    for (size_t k = 0; k < rs[i].data.size(); ++k) {
      if (k % 24 == 0) o << "\n ";
      o << ' ' << unsigned((unsigned char)rs[i].data[k]) << ',';
    }
    o << " 0};\n";
  }
  o << "struct Entry {\n  int type;\n  const char* name;\n  const unsigned char* data;\n  size_t size;\n};\n"
    << "const Entry kEntries[] = {\n";
  for (size_t i = 0; i < rs.size(); ++i)
    o << "    {" << rs[i].type << ", " << cName(rs[i].name) << ", r" << i << ", " << rs[i].data.size() << "},\n";
  o << "    {0, nullptr, nullptr, 0}};\n\n"
    << "__attribute__((constructor)) void registerModuleResources() {\n";
  if (exe) {
    o << "  HINSTANCE module = GetModuleHandleA(nullptr);\n";
  } else {
    o << "  Dl_info info;\n"
      << "  if (!dladdr(reinterpret_cast<void*>(&registerModuleResources), &info) || !info.dli_fname) return;\n"
      << "  HINSTANCE module = GetModuleHandleA(info.dli_fname);\n";
  }
  o << "  for (const Entry* e = kEntries; e->name; ++e)\n"
    << "    kivo::ui::addResource(module, MAKEINTRESOURCEA(e->type), e->name, e->data, e->size);\n}\n\n"
    << "}  // namespace\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "exe") != 0 && std::strcmp(argv[3], "lib") != 0)) {
    std::fprintf(stderr, "usage: kivorc <description> <output.cpp> exe|lib\n");
    return 2;
  }
  std::string input = argv[1];
  std::ifstream in(input);
  if (!in) {
    std::fprintf(stderr, "kivorc: cannot read %s\n", argv[1]);
    return 1;
  }
  auto slash = input.rfind('/');
  try {
    Compiler c(slash == std::string::npos ? "." : input.substr(0, slash));
    c.run(in);
    std::ostringstream out;
    write(out, c.resources(), std::strcmp(argv[3], "exe") == 0, input.substr(slash + 1));
    std::ofstream f(argv[2], std::ios::binary);
    f << out.str();
    if (!f) throw Error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
