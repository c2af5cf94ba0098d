// A folder tree of a test's own under a fresh temporary folder, and a
// mount table (with the sysfs flags of removable disks) that names some of
// its folders as drives.
#pragma once
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

#include "desktop/kernel/files.h"

namespace ruvotest {

class FolderTree {
 public:
  FolderTree() {
    char name[] = "/tmp/ruvo-tree-XXXXXX";
    root_ = mkdtemp(name) ? name : "";
  }
  ~FolderTree() {
    kivo::ui::setMountSource("", "");
    if (!root_.empty())
      nftw(root_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
           FTW_DEPTH | FTW_PHYS);
  }
  FolderTree(const FolderTree&) = delete;
  FolderTree& operator=(const FolderTree&) = delete;

  std::string path(const std::string& rel = "") const { return rel.empty() ? root_ : root_ + "/" + rel; }

  void mkdirs(std::initializer_list<const char*> rels) {
    for (const char* rel : rels) {
      std::string p = root_;
      std::string r = rel;
      size_t at = 0;
      while (at <= r.size()) {
        size_t slash = r.find('/', at);
        if (slash == std::string::npos) slash = r.size();
        p += "/" + r.substr(at, slash - at);
        ::mkdir(p.c_str(), 0700);
        at = slash + 1;
      }
    }
  }
  void file(const std::string& rel, const std::string& content = "KVO") { std::ofstream(path(rel)) << content; }

  // One line of the mount table; a removable disk also gets its flag, and
  // a labelled device its link under disk/by-label (as udev writes it).
  void mount(const std::string& rel, const std::string& fs, const std::string& source, bool removable,
             const std::string& escapedLabel = "") {
    if (!escapedLabel.empty() && source.compare(0, 5, "/dev/") == 0) {
      mkdirsAbs(path("dev/disk/by-label"));
      std::ofstream(path("dev/" + source.substr(5)));
      ::symlink(("../../" + source.substr(5)).c_str(), path("dev/disk/by-label/" + escapedLabel).c_str());
    }
    table_ += std::to_string(40 + count_) + " 1 8:" + std::to_string(count_) + " / " + path(rel) +
              " rw,relatime shared:1 - " + fs + " " + source + " rw\n";
    ++count_;
    if (removable && source.compare(0, 5, "/dev/") == 0) {
      std::string dir = path("sys/class/block/" + source.substr(5));
      mkdirsAbs(dir);
      std::ofstream(dir + "/removable") << "1\n";
    }
  }
  void install() {
    mkdirsAbs(path("sys/class/block"));
    std::ofstream(path("mountinfo")) << table_;
    mkdirsAbs(path("dev"));
    kivo::ui::setMountSource(path("mountinfo"), path("sys"), path("dev"));
  }

 private:
  void mkdirsAbs(const std::string& abs) {
    for (size_t at = 1; at <= abs.size(); ++at)
      if (at == abs.size() || abs[at] == '/') ::mkdir(abs.substr(0, at).c_str(), 0700);
  }
  std::string root_, table_;
  int count_ = 0;
};

}  // namespace ruvotest
