// A library tree in folders for the library view's tests: the sample
// libraries at the root "Plant", a folder "Pumps" with a subfolder "Spares",
// and a folder "Valves" whose second library has a hostile comment. The
// daemon reads the tree from its multilevel structure file.
#pragma once
#include "tests/e2e/sharedsystem.h"
#include "tests/e2e/system.h"
#include "tests/support/pageclient.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kivo::test {

struct FolderLibrary {
  const char* folder;  // below the library folder
  const char* archive;
  const char* comment;
};

inline constexpr FolderLibrary kFolderLibraries[] = {
    {"pumps", "pumpguide.kvo", "Pump guide [KVO 200 01 R1A]"},
    {"pumps", "pumpdraft.kvo", "Pump draft [KVO 200 02 P1A]"},
    {"pumps/spares", "sparelist.kvo", "Spare list & parts [KVO 300 01 R2A]"},
    {"valves", "valveguide.kvo", "Valve guide [ABC 100 01 R1A]"},
    {"valves", "valvebad.kvo", "Valve \"quoted\" </script><b>bold</b> \\ [ABC 'x' 1]"},
};

// Builds the folders' libraries and the structure file, and points the
// daemon at it; empty on success, else what failed. Call before start().
inline std::string prepareLibraryFolders(RunningSystem& system) {
  namespace fs = std::filesystem;
  const std::string root = system.libraries.path();
  int n = 0;
  for (const FolderLibrary& lib : kFolderLibraries) {
    const std::string dir = root + "/" + lib.folder;
    fs::create_directories(dir);
    const std::string manifest = system.temp.file("folder" + std::to_string(n++) + ".txt");
    writeFile(manifest, std::string("archive ") + lib.archive + "\ncomment " + lib.comment +
                            "\ntitle Folder library\nfolder 1 Pages\n");
    // Packing takes long on a loaded machine.
    RunResult made = run(binPath("kivomklib"), {manifest, dir}, {}, std::chrono::seconds(300));
    if (made.code != 0) return "kivomklib: " + made.err;
  }
  const std::string structure = system.temp.file("structure.txt");
  writeFile(structure, "Name: Plant\nLabel: Plant\nLevel: 0\nPath: " + root + "\nIndexFile: -\n\n"
                       "Name: Pumps\nLabel: Pumps\nLevel: 1\nPath: " + root + "/pumps\nIndexFile: -\n\n"
                       "Name: Spares\nLabel: Spares\nLevel: 2\nPath: " + root + "/pumps/spares\nIndexFile: -\n\n"
                       "Name: Valves\nLabel: Valves\nLevel: 1\nPath: " + root + "/valves\nIndexFile: -\n");
  system.libraryPath = structure;
  return std::string();
}

// A system shared by a suite, started on the folders above; `view` asks
// the library view through kivoweb.
template <class Suite>
class FolderLibrariesTest : public SharedSystemTest<Suite> {
 public:
  static std::vector<std::string> prepare(RunningSystem& system) {
    folderFailure_ = prepareLibraryFolders(system);
    return {};
  }

 protected:
  void SetUp() override {
    SharedSystemTest<Suite>::SetUp();
    ASSERT_EQ(folderFailure_, "");
  }
  HttpReply view(const std::string& query, const std::string& cookie = "KIVO_LTA=1") {
    const int port = SharedSystemTest<Suite>::system_->webPort;
    std::string headers = cookie.empty() ? "" : "Cookie: " + cookie + "\r\n";
    return parseHttpReply(httpExchange(port, getRequest(port, "/kivo" + query, headers)));
  }
  static inline std::string folderFailure_;
};

}  // namespace kivo::test
